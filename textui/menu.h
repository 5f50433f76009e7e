#pragma once
// The bar menu: items at fixed places inside the current window, a bar that
// Up and Down move (wrapping at both ends) and Enter chooses, and a hot-key
// letter per item that moves the bar to its item and chooses it.
#include <cstdint>

struct MenuItem {
  const char* text;
  char hot_key;             // matched without regard to case; shown at its first place in text
  int16_t row, column;      // inside the menu's window
  int16_t tag;              // positive; what the menu returns when the item is chosen
  const char* description;  // for the program's routine, not drawn by the menu
};

struct MenuDescription {
  const MenuItem* items;
  int16_t count;
  void (*on_rest)(const MenuItem& item);  // the bar has come to rest on item; may be null
  int16_t first_tag;                      // the item under the bar at the start
  uint8_t text_attribute, hot_key_attribute, bar_attribute;
};

constexpr int16_t MENU_CANNOT_RUN = -1;
constexpr int16_t MENU_ESCAPED = 0;

// Draws the menu inside the current window and runs it: returns the chosen
// item's tag; MENU_ESCAPED when Esc ends it (only while the Esc switch is
// on); MENU_CANNOT_RUN with no window open or no items.
int16_t menu_run(const MenuDescription& menu);
