#include "platform/console/teletype.h"

#include "platform/console/console.h"
#include "platform/console/console_screen.h"

namespace {

// The BIOS gives a new bottom row the colour found at the cursor.
void next_row(int column, int& row) {
  if (row < CONSOLE_ROWS) {
    ++row;
    return;
  }
  console_scroll_up(1, 1, CONSOLE_COLUMNS, CONSOLE_ROWS, con_cell(column, row).attribute);
}

}  // namespace

// The BIOS teletype works on the whole screen whatever conio window is set,
// keeps each cell's colour, and wraps and scrolls at once.
void bios_tty_put_char(uint8_t character) {
  if (console_teletype_as_text()) console_text_out(character);

  int column = console_cursor_column();
  int row = console_cursor_row();
  switch (character) {
    case '\r':
      column = 1;
      break;
    case '\n':
      next_row(column, row);
      break;
    case '\b':
      if (column > 1) --column;
      break;
    case '\a':
      console_ring_bell();
      break;
    default:
      console_write_cell(column, row, {character, con_cell(column, row).attribute});
      if (++column > CONSOLE_COLUMNS) {
        column = 1;
        next_row(column, row);
      }
      break;
  }
  console_set_cursor(column, row);
}
