/*
 * Runs a bar menu inside the current window. Every item is drawn padded to the widest text, with
 * the bar on the item whose tag is first_tag (the last match, else item 0). Each loop pass calls
 * on_rest, reads a key and moves the bar, redrawing only the item left and the item reached.
 * Enter, or a hot key, returns the current item's tag. on_rest is called on every pass, including
 * after keys that do not move the bar.
 */
#include "textui/menu.h"

#include "platform/base/ascii_case.h"
#include "platform/bios/keyboard.h"
#include "textui/toolkit.h"
#include "textui/window.h"

#include <algorithm>
#include <cstring>

namespace {

// Every item is drawn as wide as the widest, so the bar has one length.
int bar_width(const MenuDescription& menu) {
  int width = 0;
  for (int i = 0; i < menu.count; ++i)
    width = std::max(width, static_cast<int>(std::strlen(menu.items[i].text)));
  return width;
}

// Drawn one cell at a time. Only the first exact occurrence of hot_key in the text gets the
// hot-key attribute, and only while the bar is not on the item.
void draw_item(const MenuDescription& menu, int index, bool under_bar, int width) {
  const MenuItem& item = menu.items[index];
  const int length = static_cast<int>(std::strlen(item.text));
  const char* hot = std::strchr(item.text, item.hot_key);
  for (int i = 0; i < width; ++i) {
    const char cell[2] = {i < length ? item.text[i] : ' ', 0};
    uint8_t attribute = menu.text_attribute;
    if (under_bar)
      attribute = menu.bar_attribute;
    else if (hot != nullptr && item.text + i == hot)
      attribute = menu.hot_key_attribute;
    win_print(item.row, item.column + i, attribute, cell);
  }
}

int find_hot_key(const MenuDescription& menu, uint16_t key) {
  // A low byte of zero (an extended key) never matches. Otherwise the first item whose hot key
  // matches the upper-cased character is returned.
  const char typed = ascii_upper(static_cast<char>(key & 0xFF));
  if (typed == 0) return -1;
  for (int i = 0; i < menu.count; ++i)
    if (ascii_upper(menu.items[i].hot_key) == typed) return i;
  return -1;
}

}  // namespace

int16_t menu_run(const MenuDescription& menu) {
  if (win_current() == WINDOW_NONE || menu.items == nullptr || menu.count <= 0) return MENU_CANNOT_RUN;
  const int width = bar_width(menu);
  int current = 0;
  for (int i = 0; i < menu.count; ++i)
    if (menu.items[i].tag == menu.first_tag) current = i;
  for (int i = 0; i < menu.count; ++i) draw_item(menu, i, i == current, width);
  for (;;) {
    if (menu.on_rest != nullptr) menu.on_rest(menu.items[current]);
    int next = current;
    bool chosen = false;
    const uint16_t key = ui_read_key();
    switch (key) {
      // Adding count before taking the remainder keeps the index non-negative. With 4 items, Up
      // from 0 gives (0 + 3) % 4 = 3.
      case BIOS_KEY_UP: next = (current + menu.count - 1) % menu.count; break;
      case BIOS_KEY_DOWN: next = (current + 1) % menu.count; break;
      case BIOS_KEY_HOME: next = 0; break;
      case BIOS_KEY_END: next = menu.count - 1; break;
      case BIOS_KEY_ENTER: chosen = true; break;
      case BIOS_KEY_ESC:
        if (ui_esc_enabled()) return MENU_ESCAPED;
        break;
      default: {
        const int hot = find_hot_key(menu, key);
        if (hot >= 0) {
          next = hot;
          chosen = true;
        }
      }
    }
    if (next != current) {
      draw_item(menu, current, false, width);
      draw_item(menu, next, true, width);
      current = next;
      // A hot key that moves the bar reports the newly chosen item to on_rest before returning. A
      // hot key for the item already under the bar skips this extra call.
      if (chosen && menu.on_rest != nullptr) menu.on_rest(menu.items[current]);
    }
    if (chosen) return menu.items[current].tag;
  }
}
