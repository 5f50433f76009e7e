/*
 * Keeps a stack of at most WINDOW_LIMIT windows. Each one saves the screen cells under its
 * rectangle when opened and puts them back when closed, top window first, so overlapping windows
 * unwind correctly. Text printed into a window is clipped to its inside, and a border takes one
 * cell on each side. Text may carry an escape, 'F' and a byte that switches the foreground colour.
 * Handles count up from 1 and wrap back to 1 after INT16_MAX.
 */
#include "textui/window.h"

#include "textui/screen_cells.h"

#include <array>

namespace {

constexpr uint8_t ESCAPE = 0x1B;

struct Window {
  int16_t handle;
  int16_t top, left, bottom, right;
  BorderStyle border;
  // Sized for the whole screen and indexed by row times CONSOLE_COLUMNS plus column; only cells
  // inside the window's rectangle are filled.
  std::array<ConsoleCell, CONSOLE_ROWS * CONSOLE_COLUMNS> under;
};

std::array<Window, WINDOW_LIMIT> stack;
int open_count = 0;
int16_t next_handle = 1;

// Searches only the open part of the stack, so a closed window's handle is no longer found.
Window* find(int16_t handle) {
  for (int i = 0; i < open_count; ++i)
    if (stack[i].handle == handle) return &stack[i];
  return nullptr;
}

// Writes text on one screen row from column, keeping columns first..last,
// and following the foreground escape.
void put_text(int row, int column, int first, int last, uint8_t attribute, const char* text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  while (*p != 0) {
    // The low four bits of the third byte replace the foreground, and the background is kept. For
    // example, attribute 0x1F with '4' (0x34) gives 0x14. An escape without a following byte is
    // printed as an ordinary character.
    if (p[0] == ESCAPE && p[1] == 'F' && p[2] != 0) {
      attribute = static_cast<uint8_t>((attribute & 0xF0) | (p[2] & 0x0F));
      p += 3;
      continue;
    }
    // Cells outside first..last still advance the column, so clipped text stays aligned with where
    // it was meant to start.
    if (column >= first && column <= last) screen_put(row, column, *p, attribute);
    ++column;
    ++p;
  }
}

void put_inside(const Window& w, int row, int column, uint8_t attribute, const char* text) {
  const int inset = w.border == BORDER_SINGLE ? 1 : 0;
  const int screen_row = w.top + inset + row;
  // Negative rows and rows past the inside bottom are dropped; columns are clipped by put_text.
  if (row < 0 || screen_row > w.bottom - inset) return;
  put_text(screen_row, w.left + inset + column, w.left + inset, w.right - inset, attribute, text);
}

void draw_frame(const Window& w, uint8_t border_attribute, uint8_t fill_attribute) {
  const int inset = w.border == BORDER_SINGLE ? 1 : 0;
  // The whole rectangle is filled first, border cells included, so a borderless window is simply a
  // blank area.
  for (int r = w.top; r <= w.bottom; ++r)
    for (int c = w.left; c <= w.right; ++c) screen_put(r, c, ' ', fill_attribute);
  if (inset == 0) return;
  for (int c = w.left + 1; c < w.right; ++c) {
    screen_put(w.top, c, 0xC4, border_attribute);
    screen_put(w.bottom, c, 0xC4, border_attribute);
  }
  for (int r = w.top + 1; r < w.bottom; ++r) {
    screen_put(r, w.left, 0xB3, border_attribute);
    screen_put(r, w.right, 0xB3, border_attribute);
  }
  screen_put(w.top, w.left, 0xDA, border_attribute);
  screen_put(w.top, w.right, 0xBF, border_attribute);
  screen_put(w.bottom, w.left, 0xC0, border_attribute);
  screen_put(w.bottom, w.right, 0xD9, border_attribute);
}

}  // namespace

int16_t win_open(int top, int left, int bottom, int right, BorderStyle border,
                 uint8_t border_attribute, uint8_t fill_attribute) {
  // The minimum of 2 leaves at least one inside row and column between the border lines.
  const int minimum = border == BORDER_SINGLE ? 2 : 0;  // a border needs room for its corners
  if (open_count == WINDOW_LIMIT || !screen_contains(top, left) || !screen_contains(bottom, right) ||
      bottom - top < minimum || right - left < minimum)
    return WINDOW_NONE;
  Window& w = stack[open_count];
  w.handle = next_handle;
  next_handle = static_cast<int16_t>(next_handle == INT16_MAX ? 1 : next_handle + 1);
  w.top = static_cast<int16_t>(top);
  w.left = static_cast<int16_t>(left);
  w.bottom = static_cast<int16_t>(bottom);
  w.right = static_cast<int16_t>(right);
  w.border = border;
  // The cells underneath are saved before the frame is drawn over them.
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) w.under[r * CONSOLE_COLUMNS + c] = screen_get(r, c);
  ++open_count;
  draw_frame(w, border_attribute, fill_attribute);
  return w.handle;
}

int16_t win_current() { return open_count == 0 ? WINDOW_NONE : stack[open_count - 1].handle; }

bool win_print(int row, int column, uint8_t attribute, const char* text) {
  return win_print_in(win_current(), row, column, attribute, text);
}

bool win_print_in(int16_t window, int row, int column, uint8_t attribute, const char* text) {
  const Window* w = find(window);
  if (w == nullptr) return false;
  put_inside(*w, row, column, attribute, text);
  return true;
}

bool win_title(int16_t window, BorderLine line, uint8_t attribute, const char* text) {
  const Window* w = find(window);
  if (w == nullptr || w->border != BORDER_SINGLE) return false;
  int length = 0;
  // Escape sequences are skipped when measuring, so only visible characters count. Each sequence
  // takes three bytes: p moves two here and one more in the loop step.
  for (const char* p = text; *p != 0; ++p) {
    if (p[0] == ESCAPE && p[1] == 'F' && p[2] != 0) {
      p += 2;
      continue;
    }
    ++length;
  }
  const int width = w->right - w->left + 1;
  // Centres the title on the border row. For example, width 20 and length 6 start at left + 7.
  // Longer titles start at left and are clipped at right.
  const int start = w->left + (length < width ? (width - length) / 2 : 0);
  put_text(line == BORDER_TOP ? w->top : w->bottom, start, w->left, w->right, attribute, text);
  return true;
}

bool win_close() {
  if (open_count == 0) return false;
  // Only the top window can be closed. Its saved cells are written back over the frame and
  // contents.
  const Window& w = stack[--open_count];
  for (int r = w.top; r <= w.bottom; ++r)
    for (int c = w.left; c <= w.right; ++c) {
      const ConsoleCell cell = w.under[r * CONSOLE_COLUMNS + c];
      screen_put(r, c, cell.character, cell.attribute);
    }
  return true;
}

void win_close_all() {
  while (win_close()) {
  }
}

// Writes on the bare screen, clipped only to its width and to rows on the screen, whatever windows
// are open.
void scr_print(int row, int column, uint8_t attribute, const char* text) {
  put_text(row, column, 0, CONSOLE_COLUMNS - 1, attribute, text);
}

// Reports the first cell inside the border, or the window's corner when it has no border.
bool win_origin(int16_t window, int& row, int& column) {
  const Window* w = find(window);
  if (w == nullptr) return false;
  const int inset = w->border == BORDER_SINGLE ? 1 : 0;
  row = w->top + inset;
  column = w->left + inset;
  return true;
}
