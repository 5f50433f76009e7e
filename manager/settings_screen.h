#pragma once
// The procedure every settings screen follows: load its file, open its
// window, run its form until F10 (save the whole record) or Esc (save
// nothing), close the window.
#include "textui/form.h"

#include <cstdint>

enum SettingsFile : uint8_t { COMM_FILE, FILE_TYPES_FILE };

struct SettingsScreen {
  SettingsFile file;
  uint8_t border_attribute, fill_attribute;
  uint8_t edge_dark_attribute, edge_bright_attribute, name_attribute;  // the title box
  void (*draw_texts)();  // the screen's fixed texts, drawn once; may be null
  const FormDescription* form;
};

// The picture of every directory field: 55 characters of any kind.
constexpr char PATH_PICTURE[] = "*******************************************************";
static_assert(sizeof PATH_PICTURE == 56);

constexpr const char* SCREEN_BOTTOM_LINE =
    "[F10]=Save/Exit                                        [Esc]=Abort";

void run_settings_screen(const SettingsScreen& screen);

// The box beside a screen's form (help texts, the list of system types): a
// single-line frame in the current window from column 40 to 69, from row 2
// to bottom_row, its left and bottom edges dark and its top and right edges
// bright, so that it looks raised. The inside is left as it is.
void draw_side_box(int bottom_row, uint8_t dark_attribute, uint8_t bright_attribute);

// The key reader of every settings form: F10 is stored as the form's exit key
// and handed on as Ctrl+Enter, so that the form is accepted.
uint16_t f10_key_hook();
