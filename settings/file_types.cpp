/*
 * Gives filedat.DAT its default table and binds the shared settings-file routines to it with
 * FILE_TYPE_TABLE_SIZE. Unlike Comm.DAT, one name serves load, create and save. The cut of
 * unterminated fields runs over all sixteen entries.
 */
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace {

constexpr const char* FILE_NAME = FILE_TYPES_FILE_NAME;
constexpr const char* FAILURE = "Can not open filedat.DAT!";

struct DefaultEntry {
  const char* file_type;
  const char* suffix;
  const char* path;
};

// Five entries fill slots 0 to 4 in order; slots 5 to 15 stay zeroed, and an empty file_type marks
// a slot as free.
constexpr DefaultEntry DEFAULT_ENTRIES[] = {
    {"NEWS", "GZ", "C:\\QUARNEL\\NEWS"},  {"MAIL", "BAG", "C:\\QUARNEL\\MAIL"},
    {"FIDO", "XXX", "C:\\QUARNEL\\FIDO"}, {"RIME", "XXX", "C:\\QUARNEL\\RIME"},
    {"STAT", "STA", "C:\\QUARNEL"},
};

}  // namespace

FileTypeTable default_file_types() {
  // Zero-initialised so the unused entries and the bytes after each copied text are zero.
  FileTypeTable table{};
  int n = 0;
  for (const DefaultEntry& d : DEFAULT_ENTRIES) {
    FileTypeEntry& e = table.entry[n++];
    set_field_text(e.file_type, d.file_type);
    set_field_text(e.suffix, d.suffix);
    set_field_text(e.path, d.path);
  }
  return table;
}

bool load_file_types(FileTypeTable& table) {
  return load_settings_file(FILE_NAME, FAILURE, &table, FILE_TYPE_TABLE_SIZE);
}

void cut_unterminated_fields(FileTypeTable& table) {
  // Runs over all 16 entries, free ones included.
  for (FileTypeEntry& e : table.entry) {
    terminate_field(e.file_type);
    terminate_field(e.suffix);
    terminate_field(e.path);
  }
}

void write_default_file_types() {
  const FileTypeTable defaults = default_file_types();
  create_settings_file(FILE_NAME, &defaults, FILE_TYPE_TABLE_SIZE);
}

bool save_file_types(const FileTypeTable& table) {
  return save_settings_file(FILE_NAME, FAILURE, &table, FILE_TYPE_TABLE_SIZE);
}
