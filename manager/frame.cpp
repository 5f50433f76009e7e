/*
 * Builds the manager's screen and runs its main menu until Exit is chosen. The screen is three
 * windows: a bordered background, a title panel on the left and a work area on the right. The
 * background's top and bottom borders serve as status lines for the menu and for every settings
 * screen. Each chosen item runs its screen, and then the loop redraws the status lines before
 * showing the menu again.
 */
#include "manager/frame.h"

#include "manager/screens.h"
#include "settings/product.h"
#include "textui/cursor.h"
#include "textui/toolkit.h"
#include "textui/window.h"

namespace {

// Stays WINDOW_NONE until open_frame succeeds; the status-line setters write their titles onto
// this window's borders.
int16_t background_window = WINDOW_NONE;

// 80 blanks, one full screen width, which are written over a status line to clear it.
constexpr char BLANK_LINE[] =
    "                                                                                ";
static_assert(sizeof BLANK_LINE == 81);

struct PanelLine {
  int16_t row;
  const char* text;
  uint8_t attribute;
};

constexpr PanelLine TITLE_PANEL[] = {
    {6, "    Quarnel", 0x3F},    {7, "    Manager   ", 0x3F}, {9, "   Satellite", 0x3F},
    {10, "Receive Program", 0x3F}, {11, "  for PageSat", 0x3F}, {12, "    Systems   ", 0x3F},
    {15, "     v1.00", 0x31},
};

constexpr PanelLine CLOSING_BOX[] = {
    {0, "     Quarnel", 0x1F},
    {1, "Satellite Receive", 0x17},
    {2, "Program for PageSat", 0x17},
    {3, "Manager  v1.00", 0x1F},
};

// Returns false at the first window that fails to open. The title lines are printed before the
// work area is opened.
bool open_frame() {
  background_window = win_open(0, 0, 24, 79, BORDER_SINGLE, 0x11, 0x11);
  if (background_window == WINDOW_NONE) return false;
  if (win_open(1, 0, 23, 17, BORDER_NONE, 0x3F, 0x3F) == WINDOW_NONE) return false;
  for (const PanelLine& line : TITLE_PANEL) win_print(line.row, 1, line.attribute, line.text);
  return win_open(1, 18, 23, 79, BORDER_NONE, 0x1F, 0x1F) != WINDOW_NONE;
}

// Tags 1 to 4 match MENU_ITEMS. Tag 5 never gets here, and any other tag does nothing.
void run_chosen(int16_t tag) {
  switch (tag) {
    case 1: comm_screen(); break;
    case 2: file_types_screen(); break;
    case 3: paths_screen(); break;
    case 4: system_type_screen(); break;
    default: break;
  }
}

}  // namespace

// The tags 1 to 5 are what menu_run returns, and each description is shown on the bottom line
// through describe_menu_item.
const MenuItem MENU_ITEMS[MENU_ITEM_COUNT] = {
    {" 1. Comm Port Configuration", 'C', 9, 18, 1, "Edit communication ports information"},
    {" 2. Accepted Files Configuration", 'A', 10, 18, 2, "Set paths for accepted file types"},
    {" 3. File Names And Paths", 'F', 11, 18, 3, "Enter filenames and paths"},
    {" 4. System Type", 'S', 12, 18, 4, "Enter type of operating system in use"},
    {" 5. Exit Program", 'x', 13, 18, 5, "Exit program (Terminate)"},
};

void set_top_line(const char* text) { win_title(background_window, BORDER_TOP, STATUS_LINE_ATTRIBUTE, text); }
void set_bottom_line(const char* text) { win_title(background_window, BORDER_BOTTOM, STATUS_LINE_ATTRIBUTE, text); }

void clear_status_lines() {
  set_top_line(BLANK_LINE);
  set_bottom_line(BLANK_LINE);
}

void clear_bottom_line() { set_bottom_line(BLANK_LINE); }

// The line is cleared first, so a shorter description leaves nothing of a longer one behind.
void describe_menu_item(const MenuItem& item) {
  clear_bottom_line();
  set_bottom_line(item.description);
}

// Every window is closed first, the frame included. False when the box cannot open, and
// run_manager then exits with 1.
bool show_closing_box() {
  win_close_all();
  if (win_open(9, 26, 14, 55, BORDER_SINGLE, 0x19, 0x1F) == WINDOW_NONE) return false;
  // The top-left corner, left edge and bottom edge in black make the box look raised.
  scr_print(9, 26, 0x10, "\xDA");
  for (int row = 10; row <= 13; ++row) scr_print(row, 26, 0x10, "\xB3");
  scr_print(14, 26, 0x10, "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4");
  for (const PanelLine& line : CLOSING_BOX) win_print(line.row, 4, line.attribute, line.text);
  return true;
}

// Exits with 1 when the frame fails or the menu returns a negative tag, and with 0 after Exit. Esc
// is turned off while the menu runs and turned on for the chosen screen.
int run_manager() {
  ui_init();
  if (!open_frame()) return 1;
  const MenuDescription menu{MENU_ITEMS, MENU_ITEM_COUNT, describe_menu_item, 1, 0x1F, 0x1E, 0x70};
  for (;;) {
    clear_status_lines();
    set_top_line(MAKERS_NOTICE);
    set_bottom_line("Use arrow keys to select");
    ui_set_esc_enabled(false);
    cur_hide();
    const int16_t tag = menu_run(menu);
    if (tag < 0) return 1;
    ui_set_esc_enabled(true);
    if (tag == 5) return show_closing_box() ? 0 : 1;
    run_chosen(tag);
  }
}
