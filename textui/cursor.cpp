/*
 * Keeps a fixed stack of at most 16 console states: cur_save pushes one, and cur_restore brings
 * back the most recent one in LIFO order. Rows and columns count from 0 here and are converted to
 * the console's 1-based (column, row) order.
 */
#include "textui/cursor.h"

#include "platform/console/console.h"

#include <array>

namespace {

constexpr int SAVE_DEPTH = 16;
std::array<ConsoleState, SAVE_DEPTH> saved;
int saved_count = 0;

}  // namespace

bool cur_save() {
  if (saved_count == SAVE_DEPTH) return false;
  saved[saved_count++] = con_save_state();
  return true;
}

bool cur_restore() {
  if (saved_count == 0) return false;
  con_restore_state(saved[--saved_count]);
  return true;
}

void cur_hide() { con_cursor_visible(false); }

void cur_show_at(int row, int column) {
  con_gotoxy(column + 1, row + 1);
  con_cursor_visible(true);
}

bool cur_visible() { return console_cursor_shown(); }
