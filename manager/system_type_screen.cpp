// The operating system type screen: one digit naming the multitasking
// environment, with the list of environments beside it.
#include "manager/records.h"
#include "manager/screens.h"
#include "manager/settings_screen.h"
#include "textui/window.h"

namespace {

void draw_list_box() {
  win_print(2, 40, 0x10, "\xDA");
  win_print(2, 41, 0x19,
            "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
  for (int row = 3; row <= 6; ++row) {
    win_print(row, 40, 0x10, "\xB3");
    win_print(row, 69, 0x19, "\xB3");
  }
  win_print(7, 40, 0x10,
            "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4");
  win_print(7, 69, 0x19, "\xD9");
  win_print(3, 42, 0x1F, "1 - DOS");
  win_print(4, 42, 0x1F, "2 - OS/2 (WARP)");
  win_print(5, 42, 0x1F, "3 - DesqView");
  win_print(6, 42, 0x1F, "4 - Windows/NT");
}

const FormField SYSTEM_TYPE_FIELDS[] = {
    {"Type system (Operating System)", 5, 2, 5, 35, comm_settings.system_type, "#", FIELD_UPPER_CASE,
     draw_list_box, nullptr, 1},
};

const FormDescription SYSTEM_TYPE_FORM{SYSTEM_TYPE_FIELDS, 1, 0x1E, 0x71, 0x70, true};

const SettingsScreen SYSTEM_TYPE_SCREEN{COMM_FILE, 0x11, 0x1F, 0x10, 0x19, 0x1F, nullptr, &SYSTEM_TYPE_FORM};

}  // namespace

void system_type_screen() { run_settings_screen(SYSTEM_TYPE_SCREEN); }
