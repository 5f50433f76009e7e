#include "manager/settings_screen.h"

#include "manager/frame.h"
#include "platform/bios/keyboard.h"
#include "settings/settings_in_memory.h"
#include "textui/cursor.h"
#include "textui/toolkit.h"
#include "textui/window.h"

namespace {

uint16_t screen_exit_key = FORM_NO_KEY;

constexpr char LINE_28[] =
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4";
static_assert(sizeof LINE_28 == 29);

// A missing file is created with its defaults first, so that the screen
// always has a file to load and F10 (which never creates one) a file to save.
void load(SettingsFile file) {
  if (file == COMM_FILE) {
    write_default_comm_settings();
    load_comm_settings(comm_settings);
  } else {
    write_default_file_types();
    load_file_types(file_types);
  }
}

void save(SettingsFile file) {
  if (file == COMM_FILE)
    save_comm_settings(comm_settings);
  else
    save_file_types(file_types);
}

void draw_title_box(const SettingsScreen& s) {
  win_print(0, 1, s.edge_dark_attribute, "\xDA");
  win_print(0, 2, s.edge_bright_attribute,
            "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
  win_print(1, 1, s.edge_dark_attribute, "\xB3");
  win_print(1, 6, s.name_attribute, "    Quarnel");
  win_print(1, 24, s.edge_bright_attribute, "\xB3");
  win_print(2, 1, s.edge_dark_attribute,
            "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4");
  win_print(2, 24, s.edge_bright_attribute, "\xD9");
}

}  // namespace

void draw_side_box(int bottom_row, uint8_t dark, uint8_t bright) {
  constexpr int LEFT = 40;
  constexpr int RIGHT = 69;
  win_print(2, LEFT, dark, "\xDA");
  win_print(2, LEFT + 1, bright, LINE_28);
  win_print(2, RIGHT, bright, "\xBF");
  for (int row = 3; row < bottom_row; ++row) {
    win_print(row, LEFT, dark, "\xB3");
    win_print(row, RIGHT, bright, "\xB3");
  }
  win_print(bottom_row, LEFT, dark, "\xC0");
  win_print(bottom_row, LEFT + 1, dark, LINE_28);
  win_print(bottom_row, RIGHT, bright, "\xD9");
}

// F10 cannot end a form by itself: the form is accepted only by Ctrl+Enter.
// The hook hands it Ctrl+Enter, so that the typed values are copied back,
// and leaves F10 in the exit-key variable (the form keeps a key already
// stored there), so that the screen knows to save.
uint16_t f10_key_hook() {
  const uint16_t key = ui_read_key();
  if (key != BIOS_KEY_F10) return key;
  screen_exit_key = BIOS_KEY_F10;
  return BIOS_KEY_CTRL_ENTER;
}

void run_settings_screen(const SettingsScreen& s) {
  cur_save();
  load(s.file);
  if (win_open(1, 0, 23, 79, BORDER_SINGLE, s.border_attribute, s.fill_attribute) == WINDOW_NONE) {
    cur_restore();
    return;
  }
  set_bottom_line(SCREEN_BOTTOM_LINE);
  draw_title_box(s);
  if (s.draw_texts != nullptr) s.draw_texts();
  Form form;
  if (form_define(form, *s.form)) {
    screen_exit_key = FORM_NO_KEY;
    for (;;) {
      form_draw(form);
      form_set_key_hook(form, f10_key_hook);
      form_set_exit_key(form, &screen_exit_key);
      const int16_t result = form_run(form, s.form->fields[0].tag);
      if (result > 0 && screen_exit_key == BIOS_KEY_F10) {
        save(s.file);
        break;
      }
      if (screen_exit_key == BIOS_KEY_ESC) break;
      // Accepted by the operator's own Ctrl+Enter: F10 is the only key that
      // saves, so the form runs again with the accepted values in memory;
      // a later F10 saves them, Esc forgets them (the next opening reloads).
      screen_exit_key = FORM_NO_KEY;
    }
    form_free(form);
  }
  win_close();
  cur_restore();
}
