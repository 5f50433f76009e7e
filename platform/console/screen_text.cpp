/*
 * Writes the console's cells as UTF-8 lines ending in CR LF. Rows below the last visible one and
 * invisible cells at the end of each row are left out. An SGR sequence is written only where a
 * cell's attribute differs from the one before it in the row. Both public functions use shows(): a
 * blank cell counts as visible only when its background is not black.
 */
#include "platform/console/screen_text.h"

#include "platform/console/console.h"
#include "platform/console/console_screen.h"
#include "platform/dos/cp437.h"

namespace {

constexpr uint8_t PLAIN = LIGHTGRAY;

bool blank(uint8_t character) { return character == ' ' || character == 0 || character == 0xFF; }

// 0x70 keeps the background bits, so a space on blue (0x17) shows, but a space on black with a
// bright foreground (0x0F) does not.
bool shows(ConsoleCell cell) { return !blank(cell.character) || (cell.attribute & 0x70) != 0; }

void append_sgr(std::string& out, uint8_t attribute, int colours) {
  out += "\x1b[0";
  if (colours > 0 && attribute != PLAIN) {
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    const int base = ansi_colour(foreground & 7);
    // For yellow on blue (0x1E), the foreground is 14 and its base is ansi_colour(6) = 3. This
    // gives "\x1b[0;93;44m" with 16 colours and "\x1b[0;1;33;44m" with 8.
    if (foreground >= 8 && colours >= 16) {
      out += ";" + std::to_string(90 + base);
    } else {
      if (foreground >= 8) out += ";1";
      out += ";" + std::to_string(30 + base);
    }
    if (background != 0) out += ";" + std::to_string(40 + ansi_colour(background));
  }
  if (attribute & CONSOLE_BLINK) out += ";5";
  out += 'm';
}

}  // namespace

int console_last_shown_row() {
  int last_row = 0;
  for (int row = 1; row <= CONSOLE_ROWS; ++row)
    for (int column = 1; column <= CONSOLE_COLUMNS; ++column)
      if (shows(console_row_cells(row)[column - 1])) last_row = row;
  return last_row;
}

std::string console_screen_text(int colours) {
  const int last_row = console_last_shown_row();

  std::string out;
  for (int row = 1; row <= last_row; ++row) {
    const ConsoleCell* cells = console_row_cells(row);
    int end = CONSOLE_COLUMNS;
    while (end > 0 && !shows(cells[end - 1])) --end;
    // Starting at -1 forces an SGR at each row's first cell; with no colours it stays -1.
    int current = -1;
    for (int column = 0; column < end; ++column) {
      const uint8_t attribute = cells[column].attribute;
      if (colours > 0 && attribute != current) {
        append_sgr(out, attribute, colours);
        current = attribute;
      }
      cp437_append_utf8(cells[column].character, out);
    }
    // The reset keeps a row's colours from running into the following line.
    if (current >= 0 && current != PLAIN) out += "\x1b[0m";
    out += "\r\n";
  }
  return out;
}
