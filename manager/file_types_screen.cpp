// The accepted file types screen: fifteen rows of type, suffix and directory,
// one per table entry from the first. The window has room for fifteen: the
// sixteenth entry, which the receiver still reads, has no row and is saved
// as it was loaded.
#include "manager/screens.h"
#include "manager/settings_screen.h"
#include "settings/settings_in_memory.h"
#include "textui/window.h"

#include <array>
#include <cstdio>

namespace {

constexpr int ROWS = 15;

static_assert(sizeof(FileTypeEntry::file_type) >= 5 && sizeof(FileTypeEntry::suffix) >= 4 &&
              sizeof(FileTypeEntry::path) >= sizeof PATH_PICTURE);

constexpr std::array<FormField, 3 * ROWS> make_fields() {
  std::array<FormField, 3 * ROWS> fields{};
  for (int n = 1; n <= ROWS; ++n) {
    FileTypeEntry& entry = file_types.entry[n - 1];
    const auto row = static_cast<int16_t>(n + 4);
    fields[3 * n - 3] = {"", row, 2, row, 4, entry.file_type, "****", FIELD_UPPER_CASE, nullptr, nullptr,
                         static_cast<int16_t>(3 * n - 2)};
    fields[3 * n - 2] = {"", row, 2, row, 10, entry.suffix, "***", FIELD_UPPER_CASE, nullptr, nullptr,
                         static_cast<int16_t>(3 * n - 1)};
    fields[3 * n - 1] = {"", row, 2, row, 15, entry.path, PATH_PICTURE, FIELD_UPPER_CASE, nullptr, nullptr,
                         static_cast<int16_t>(3 * n)};
  }
  return fields;
}

constexpr std::array<FormField, 3 * ROWS> FILE_TYPE_FIELDS = make_fields();

void draw_texts() {
  win_print(0, 29, 0x2E, "Type - Can be MAIL, RIME, NEWS etc.");
  win_print(1, 29, 0x2E, "Suf  - Bag, GZ or XXX (Multiple ZIP files)");
  win_print(2, 29, 0x2E, "Path - The full path to where files are stored.");
  win_print(3, 4, 0x2F, "Type  Suf  Full Path");
  for (int n = 1; n <= ROWS; ++n) {
    char number[4];
    std::snprintf(number, sizeof number, "%d", n);
    win_print(n + 4, 1, 0x2F, number);
  }
}

const FormDescription FILE_TYPE_FORM{FILE_TYPE_FIELDS.data(), 3 * ROWS, 0x2F, 0x1F, 0x70, true};

const SettingsScreen FILE_TYPE_SCREEN{FILE_TYPES_FILE, 0x22, 0x2F, 0x20, 0x2A, 0x2F, draw_texts, &FILE_TYPE_FORM};

}  // namespace

void file_types_screen() { run_settings_screen(FILE_TYPE_SCREEN); }
