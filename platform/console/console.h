#pragma once
// The 80 x 25 text console: a cell array (CP437 character, attribute =
// background * 16 + foreground, bit 7 blink) with a cursor and conio-style
// calls. Positions count from (1, 1) at the top-left corner. Writes change
// the cells; console_flush() brings the terminal up to date (nothing is drawn
// headless).
//
// When the terminal is taken: console_start() decides between full screen
// (standard output is a terminal) and headless, sets up keyboard input and
// registers the terminal's restoring for every way out (exit, fatal signals,
// SIGTERM/SIGHUP/SIGINT). The screen itself is taken at the first
// console_flush() after the first write to the cells (con_clrscr, con_puts,
// con_put_cell, ...). Until then teletype output goes to the terminal as
// plain text, so start-up messages stay ordinary lines. When the program
// ends, the last screen it showed is printed again on the normal terminal
// screen, so its final words stay readable after the exit.
// Without console_start() (unit tests) nothing is ever drawn or read.
#include <cstdint>
#include <string>

constexpr int CONSOLE_COLUMNS = 80;
constexpr int CONSOLE_ROWS = 25;

struct ConsoleCell {
  uint8_t character;
  uint8_t attribute;

  friend bool operator==(const ConsoleCell&, const ConsoleCell&) = default;
};

enum ConsoleColour : uint8_t {
  BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, LIGHTGRAY,
  DARKGRAY, LIGHTBLUE, LIGHTGREEN, LIGHTCYAN, LIGHTRED, LIGHTMAGENTA, YELLOW, WHITE
};
constexpr uint8_t CONSOLE_BLINK = 0x80;

void console_start();
// Draws what is pending, hands the terminal back and prints the last screen
// on the normal screen. Also runs at exit; calling it twice is harmless.
void console_stop();
// Headless even when standard output is a terminal (the receiver's
// --headless); called before console_start().
void console_ask_headless();
// True when standard output is a terminal that can show the cells. When it
// is a terminal that cannot (a type curses does not know, one that cannot
// address the cursor, no UTF-8 character set), `reason` says why; there
// console_start() runs headless.
bool console_terminal_usable(std::string& reason);
void console_flush();
// For a program that changes the screen many times a second: draws as
// console_flush() does, but at most CONSOLE_DRAWS_PER_SECOND times a second;
// changes it holds back wait for console_draw_due_ns(). A person cannot read
// faster, and each draw costs the terminal a write.
constexpr int64_t CONSOLE_DRAWS_PER_SECOND = 30;
void console_flush_paced();
// Host time (host_now_ns clock) by which console_flush_paced() must be called
// again to show what it held back; INT64_MAX when nothing waits to be drawn.
int64_t console_draw_due_ns();
// Syslog priorities of service log lines.
enum ServicePriority : uint8_t { SERVICE_ERROR = 3, SERVICE_WARNING = 4, SERVICE_INFO = 6 };
// One line of the service log. The headless display writes it on standard
// output (the line feed added), behind a local ISO 8601 time stamp, or, when
// standard output is the systemd journal ($JOURNAL_STREAM), which stamps
// lines itself, behind its "<N>" priority prefix. A terminal's screen has
// none. Before console_start() it goes to a standard output that is not a
// terminal. A line that cannot be written is dropped, never ending the
// program; the first loss is reported on standard error.
void console_service_line(ServicePriority priority, const char* line);

void con_gotoxy(int column, int row);  // inside the current window
int con_wherex();
int con_wherey();
// Foreground 0-15 plus CONSOLE_BLINK; background 0-7 (higher bits ignored).
void con_textcolor(uint8_t colour);
void con_textbackground(uint8_t colour);
void con_textattr(uint8_t attribute);
uint8_t con_gettextattr();
// Clears the current window in the current colours; cursor to its (1, 1).
void con_clrscr();
// Clears from the cursor to the end of its row in the window.
void con_clreol();
// Writes text (CP437 bytes) at the cursor in the current colours. CR goes to
// the window's first column, LF one row down, BS one column left, BEL
// sounds; text past the window's right edge runs on at the start of the next
// row, and writing past its bottom row scrolls the window up one row.
void con_puts(const char* text);
void con_putch(uint8_t character);
void con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void con_cursor_visible(bool visible);

// The text window (absolute corners, inclusive); the whole screen by default.
// An invalid rectangle is ignored, as conio does.
void con_window(int left, int top, int right, int bottom);

// Absolute cells, ignoring the window. Out-of-screen positions read a blank
// and are not written.
ConsoleCell con_cell(int column, int row);
void con_put_cell(int column, int row, ConsoleCell cell);
// Copies the rectangle's cells row by row to / from `cells` (which holds
// (right - left + 1) * (bottom - top + 1) entries). False for a rectangle
// that is not inside the screen.
bool con_gettext(int left, int top, int right, int bottom, ConsoleCell* cells);
bool con_puttext(int left, int top, int right, int bottom, const ConsoleCell* cells);

// Cursor position (absolute), visibility, colours and window, for save and
// restore around a dialog.
struct ConsoleState {
  int column, row;
  bool cursor_visible;
  uint8_t attribute;
  int left, top, right, bottom;
};
ConsoleState con_save_state();
void con_restore_state(const ConsoleState& state);

// Absolute cursor position and visibility, as the renderer places it.
int console_cursor_column();
int console_cursor_row();
bool console_cursor_shown();

// Test seam: every cell blank (0x07), cursor home, colours light grey on
// black, window the whole screen.
void console_reset();
