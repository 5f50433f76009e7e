#include "textui/cursor.h"

#include "platform/console.h"

#include <array>

namespace {

struct CursorState {
  int x, y;
  bool visible;
};

constexpr int SAVE_DEPTH = 16;
std::array<CursorState, SAVE_DEPTH> saved;
int saved_count = 0;
bool visible = true;

void set_visible(bool on) {
  visible = on;
  con_cursor_visible(on);
}

}  // namespace

bool cur_save() {
  if (saved_count == SAVE_DEPTH) return false;
  saved[saved_count++] = CursorState{con_wherex(), con_wherey(), visible};
  return true;
}

bool cur_restore() {
  if (saved_count == 0) return false;
  const CursorState& state = saved[--saved_count];
  con_gotoxy(state.x, state.y);
  set_visible(state.visible);
  return true;
}

void cur_hide() { set_visible(false); }

void cur_show_at(int row, int column) {
  con_gotoxy(column + 1, row + 1);
  set_visible(true);
}

bool cur_visible() { return visible; }
