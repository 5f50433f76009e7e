// The operating system type screen: one digit naming the multitasking
// environment, with the list of environments beside it.
#include "manager/screens.h"
#include "manager/settings_screen.h"
#include "settings/settings_in_memory.h"
#include "textui/window.h"

namespace {

void draw_list_box() {
  draw_side_box(7, 0x10, 0x19);
  win_print(3, 42, 0x1F, "1 - DOS");
  win_print(4, 42, 0x1F, "2 - OS/2 (WARP)");
  win_print(5, 42, 0x1F, "3 - DesqView");
  win_print(6, 42, 0x1F, "4 - Windows/NT");
}

static_assert(sizeof comm_settings.system_type >= 2);

const FormField SYSTEM_TYPE_FIELDS[] = {
    {"Type system (Operating System)", 5, 2, 5, 35, comm_settings.system_type, "#", FIELD_UPPER_CASE,
     draw_list_box, nullptr, 1},
};

const FormDescription SYSTEM_TYPE_FORM{SYSTEM_TYPE_FIELDS, 1, 0x1E, 0x71, 0x70, true};

const SettingsScreen SYSTEM_TYPE_SCREEN{COMM_FILE, 0x11, 0x1F, 0x10, 0x19, 0x1F, nullptr, &SYSTEM_TYPE_FORM};

}  // namespace

void system_type_screen() { run_settings_screen(SYSTEM_TYPE_SCREEN); }
