#pragma once
// The 80 x 25 text console: a cell array (CP437 character, attribute =
// background * 16 + foreground) with a cursor and conio-style calls.
// Positions count from (1, 1) at the top-left corner. Writes change the cells;
// console_flush() brings the terminal up to date (nothing is drawn headless).
#include <cstdint>

constexpr int CONSOLE_COLUMNS = 80;
constexpr int CONSOLE_ROWS = 25;

struct ConsoleCell {
  uint8_t character;
  uint8_t attribute;
};

enum ConsoleColour : uint8_t {
  BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, LIGHTGRAY,
  DARKGRAY, LIGHTBLUE, LIGHTGREEN, LIGHTCYAN, LIGHTRED, LIGHTMAGENTA, YELLOW, WHITE
};

// Takes the terminal when standard output is one (full screen), otherwise
// runs headless. Restoring is registered for every way out.
void console_start();
void console_stop();
bool console_headless();
void console_flush();

void con_gotoxy(int column, int row);
int con_wherex();
int con_wherey();
void con_textcolor(uint8_t colour);
void con_textbackground(uint8_t colour);
void con_clrscr();
// Writes text (CP437 bytes) at the cursor in the current colours; text past
// column 80 runs on at the start of the next row, as a console places it.
void con_puts(const char* text);
void con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void con_cursor_visible(bool visible);

ConsoleCell con_cell(int column, int row);
void con_put_cell(int column, int row, ConsoleCell cell);
