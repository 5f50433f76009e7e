#pragma once
// The manager's frame: the background window whose border lines carry the
// status texts, the title panel, the main menu and the closing box.
#include "textui/menu.h"

#include <cstdint>

constexpr uint8_t STATUS_LINE_ATTRIBUTE = 0x70;
constexpr int MENU_ITEM_COUNT = 5;
extern const MenuItem MENU_ITEMS[MENU_ITEM_COUNT];

// The whole program after the console has started: returns the exit status
// (0 after the closing box, 1 when the menu or the closing box cannot be shown).
int run_manager();

// Texts centred into the top / bottom border line of the background window.
void set_top_line(const char* text);
void set_bottom_line(const char* text);
void clear_status_lines();
void clear_bottom_line();

// The menu's routine for every item: the item's description on the bottom line.
void describe_menu_item(const MenuItem& item);

// Closes every window and shows the closing box; false when it cannot open.
bool show_closing_box();
