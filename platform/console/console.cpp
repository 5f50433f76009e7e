/*
 * Holds the console's cells, cursor, colours and text window as file-level state and applies the
 * conio-style calls to them. Program writes go through window_put, fill and the rectangle copies,
 * which also set the claimed flag; the console's own files use the console_* calls, which write
 * cells and cursor without claiming. Changes to cells, the cursor or its visibility bump a counter
 * that display_update reads with the rows and cursor.
 */
#include "platform/console/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/console/console_screen.h"

namespace {

constexpr uint8_t DEFAULT_ATTRIBUTE = LIGHTGRAY;

struct Window {
  int left, top, right, bottom;
};

// Indexed [row - 1][column - 1] because positions count from 1; each row is CONSOLE_COLUMNS
// contiguous cells, so rows and rectangles can be copied with memcpy.
ConsoleCell cells[CONSOLE_ROWS][CONSOLE_COLUMNS];
// Absolute cursor; column is right + 1 while a wrap is pending (a console
// wraps only when the next character comes, so the bottom-right cell can be
// written without scrolling).
int cursor_column = 1;
int cursor_row = 1;
bool cursor_visible = true;
uint8_t text_attribute = DEFAULT_ATTRIBUTE;
Window window = {1, 1, CONSOLE_COLUMNS, CONSOLE_ROWS};
// display_update compares this with the count it last sent to decide whether to look at the rows
// at all.
uint32_t changes = 0;
// Set by program-side writes, never by console_write_cell or console_scroll_up; only console_reset
// clears it.
bool claimed = false;
bool bell = false;

bool on_screen(int column, int row) {
  return column >= 1 && column <= CONSOLE_COLUMNS && row >= 1 && row <= CONSOLE_ROWS;
}

// Inclusive rectangle in absolute positions, unchecked; one change is counted for the whole fill.
void fill(int left, int top, int right, int bottom, ConsoleCell cell) {
  for (int row = top; row <= bottom; ++row)
    for (int column = left; column <= right; ++column) cells[row - 1][column - 1] = cell;
  ++changes;
}

void claim() { claimed = true; }

// One character of conio text output in the current window.
void window_put(uint8_t character) {
  claim();
  switch (character) {
    case '\r':
      cursor_column = window.left;
      break;
    case '\n':
      if (cursor_row < window.bottom) {
        ++cursor_row;
      } else {
        console_scroll_up(window.left, window.top, window.right, window.bottom, text_attribute);
      }
      break;
    case '\b':
      if (cursor_column > window.left) --cursor_column;
      // A column still past the edge after the step back is clamped: a teletype column of 81 in a
      // window ending at column 40 becomes 80, then 40.
      if (cursor_column > window.right) cursor_column = window.right;
      break;
    case '\a':
      console_ring_bell();
      break;
    default:
      // The pending wrap is taken only now: in a full-width window, writing column 80 leaves the
      // column at 81, and this character goes to column 1 of the next row, or scrolls at the
      // bottom.
      if (cursor_column > window.right) {
        cursor_column = window.left;
        if (cursor_row < window.bottom) {
          ++cursor_row;
        } else {
          console_scroll_up(window.left, window.top, window.right, window.bottom, text_attribute);
        }
      }
      cells[cursor_row - 1][cursor_column - 1] = {character, text_attribute};
      ++cursor_column;
      break;
  }
  ++changes;
}

}  // namespace

void console_reset() {
  fill(1, 1, CONSOLE_COLUMNS, CONSOLE_ROWS, {' ', DEFAULT_ATTRIBUTE});
  cursor_column = 1;
  cursor_row = 1;
  cursor_visible = true;
  text_attribute = DEFAULT_ATTRIBUTE;
  window = {1, 1, CONSOLE_COLUMNS, CONSOLE_ROWS};
  claimed = false;
  bell = false;
}

namespace {
// The screen at power-on: blanks in light grey on black.
const bool initial_screen = (console_reset(), true);
}  // namespace

// Window-relative: in a window whose corner is (11, 5), con_gotoxy(3, 2) puts the cursor at
// absolute (13, 6); a position outside the window leaves the cursor where it was.
void con_gotoxy(int column, int row) {
  const int x = window.left + column - 1;
  const int y = window.top + row - 1;
  if (column < 1 || row < 1 || x > window.right || y > window.bottom) return;
  cursor_column = x;
  cursor_row = y;
  ++changes;
}

int con_wherex() { return cursor_column - window.left + 1; }
int con_wherey() { return cursor_row - window.top + 1; }

// Keeps the background bits (0x70) and takes foreground and blink (0x8F) from colour: attribute
// 0x17 with YELLOW | CONSOLE_BLINK (0x8E) gives 0x9E.
void con_textcolor(uint8_t colour) {
  text_attribute = static_cast<uint8_t>((text_attribute & 0x70) | (colour & 0x8F));
}

// Only the low three bits of colour count: LIGHTBLUE (9) shifts to 0x90 and is masked to 0x10, a
// blue background; foreground and blink stay.
void con_textbackground(uint8_t colour) {
  text_attribute = static_cast<uint8_t>((text_attribute & 0x8F) | ((colour << 4) & 0x70));
}

void con_textattr(uint8_t attribute) { text_attribute = attribute; }
uint8_t con_gettextattr() { return text_attribute; }

void con_clrscr() {
  claim();
  fill(window.left, window.top, window.right, window.bottom, {' ', text_attribute});
  cursor_column = window.left;
  cursor_row = window.top;
}

void con_clreol() {
  claim();
  if (cursor_column > window.right) return;
  fill(cursor_column, cursor_row, window.right, cursor_row, {' ', text_attribute});
}

void con_puts(const char* text) {
  for (; *text != '\0'; ++text) window_put(static_cast<uint8_t>(*text));
}

void con_putch(uint8_t character) { window_put(character); }

void con_printf(const char* format, ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  con_puts(text);
}

void con_cursor_visible(bool visible) {
  cursor_visible = visible;
  ++changes;
}

void con_window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > CONSOLE_COLUMNS || bottom > CONSOLE_ROWS || left > right ||
      top > bottom)
    return;
  window = {left, top, right, bottom};
  cursor_column = left;
  cursor_row = top;
  ++changes;
}

ConsoleCell con_cell(int column, int row) {
  if (!on_screen(column, row)) return {' ', DEFAULT_ATTRIBUTE};
  return cells[row - 1][column - 1];
}

void con_put_cell(int column, int row, ConsoleCell cell) {
  if (!on_screen(column, row)) return;
  claim();
  cells[row - 1][column - 1] = cell;
  ++changes;
}

// Reading counts as no change; out receives width cells per row, back to back, so columns 2-4 of
// rows 1-2 fill six entries.
bool con_gettext(int left, int top, int right, int bottom, ConsoleCell* out) {
  if (!on_screen(left, top) || !on_screen(right, bottom) || left > right || top > bottom)
    return false;
  const size_t width = static_cast<size_t>(right - left + 1);
  for (int row = top; row <= bottom; ++row, out += width)
    std::memcpy(out, &cells[row - 1][left - 1], width * sizeof(ConsoleCell));
  return true;
}

bool con_puttext(int left, int top, int right, int bottom, const ConsoleCell* in) {
  if (!on_screen(left, top) || !on_screen(right, bottom) || left > right || top > bottom)
    return false;
  claim();
  const size_t width = static_cast<size_t>(right - left + 1);
  for (int row = top; row <= bottom; ++row, in += width)
    std::memcpy(&cells[row - 1][left - 1], in, width * sizeof(ConsoleCell));
  ++changes;
  return true;
}

ConsoleState con_save_state() {
  return {cursor_column, cursor_row, cursor_visible, text_attribute,
          window.left,   window.top, window.right,   window.bottom};
}

// The full-screen window goes in first, so a saved rectangle that con_window rejects leaves the
// whole screen rather than the dialog's window; the cursor is set after con_window, which moves it
// to the window's corner.
void con_restore_state(const ConsoleState& state) {
  window = {1, 1, CONSOLE_COLUMNS, CONSOLE_ROWS};
  con_window(state.left, state.top, state.right, state.bottom);
  cursor_column = state.column;
  cursor_row = state.row;
  cursor_visible = state.cursor_visible;
  text_attribute = state.attribute;
  ++changes;
}

// A pending wrap (column 81) shows the caret in column 80, the last one the screen has.
int console_cursor_column() {
  return cursor_column > CONSOLE_COLUMNS ? CONSOLE_COLUMNS : cursor_column;
}
int console_cursor_row() { return cursor_row; }
bool console_cursor_shown() { return cursor_visible; }

void console_set_cursor(int column, int row) {
  cursor_column = column;
  cursor_row = row;
  ++changes;
}

void console_write_cell(int column, int row, ConsoleCell cell) {
  if (!on_screen(column, row)) return;
  cells[row - 1][column - 1] = cell;
  ++changes;
}

// Unchecked. Rows are copied top to bottom, so each source row is read before it is overwritten;
// the blanked bottom row counts the change.
void console_scroll_up(int left, int top, int right, int bottom, uint8_t attribute) {
  const size_t width = static_cast<size_t>(right - left + 1);
  for (int row = top; row < bottom; ++row)
    std::memcpy(&cells[row - 1][left - 1], &cells[row][left - 1], width * sizeof(ConsoleCell));
  fill(left, bottom, right, bottom, {' ', attribute});
}

const ConsoleCell* console_row_cells(int row) { return cells[row - 1]; }
uint32_t console_change_count() { return changes; }
bool console_screen_claimed() { return claimed; }
void console_ring_bell() { bell = true; }

bool console_bell_waiting() { return bell; }

// Read and cleared together, so any number of BELs written between two updates sound once.
bool console_take_bell() {
  const bool rang = bell;
  bell = false;
  return rang;
}
