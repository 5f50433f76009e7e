#include "platform/console/renderer.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/base/fd_write.h"
#include "platform/console/screen_text.h"
#include "platform/console/terminfo.h"
#include "platform/cpu/wake.h"
#include "platform/dos/cp437.h"

#include <curses.h>

namespace {

// Ask for modified-key reports: xterm's modifyOtherKeys (level 1 keeps Ctrl+C
// and Ctrl+J as they are) and the kitty protocol's "disambiguate" level, so
// that Ctrl+Enter is told from Enter. Terminals that know neither ignore them.
constexpr char KEY_REPORTS_ON[] = "\x1b[>4;1m\x1b[>1u";
constexpr char KEY_REPORTS_OFF[] = "\x1b[<u\x1b[>4m";
// The Linux console has no modified-key reports, and older kernels misread
// the requests.
bool key_reports = false;

SCREEN* terminal_screen = nullptr;
FILE* out_stream = nullptr;
FILE* in_stream = nullptr;
int out_descriptor = -1;
WINDOW* pad = nullptr;
// The last row of a terminal too small for the cells, saying so.
WINDOW* notice_line = nullptr;
std::string notice;
int colours = 0;
bool full_repaint = true;
bool alternate_screen = false;
volatile std::sig_atomic_t resized = 0;

void note_resize(int) {
  resized = 1;
  pc_wake();  // redrawn at the program's next pass, not at its next timeout
}
std::string restore_sequence;
// What was put since the last flush, and where the caret goes.
bool cells_put = false;
int caret_column = 1;
int caret_row = 1;
bool caret_shown = true;

// The terminal's colour pair for a PC attribute: 16 x 8 pairs from 1 up
// where the terminal has 16 colours. An 8-colour terminal offers 64 pairs of
// which pair 0 is its own default (taken as light grey on black), so there
// light grey on black is pair 0 and the other 63 follow.
short pair_of(int foreground, int background) {
  if (colours >= 16) return static_cast<short>(1 + background * 16 + foreground);
  return static_cast<short>(background * 8 + ((foreground & 7) ^ 7));
}

void init_colours() {
  colours = 0;
  if (!has_colors() || start_color() == ERR) return;
  colours = (COLORS >= 16 && COLOR_PAIRS > 128) ? 16 : (COLORS >= 8 && COLOR_PAIRS >= 64) ? 8 : 0;
  for (int background = 0; background < 8; ++background)
    for (int foreground = 0; foreground < colours; ++foreground) {
      const short pair = pair_of(foreground, background);
      if (pair == 0) continue;
      const short fg = static_cast<short>(ansi_colour(foreground & 7) + (foreground & 8));
      init_pair(pair, fg, static_cast<short>(ansi_colour(background)));
    }
}

void set_cell(cchar_t& out, ConsoleCell cell) {
  wchar_t text[2] = {static_cast<wchar_t>(CP437_UNICODE[cell.character]), 0};
  const int foreground = cell.attribute & 0x0F;
  const int background = (cell.attribute >> 4) & 0x07;
  attr_t attributes = A_NORMAL;
  short pair = 0;
  if (colours > 0) {
    pair = pair_of(foreground, background);
    if (colours < 16 && foreground >= 8) attributes |= A_BOLD;
  } else {
    if (foreground >= 8) attributes |= A_BOLD;
    if (background != 0) attributes |= A_REVERSE;
  }
  if (cell.attribute & CONSOLE_BLINK) attributes |= A_BLINK;
  setcchar(&out, text, attributes, pair, nullptr);
}

bool utf8_locale() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return true;
  return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr &&
         std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

std::string type_name(const char* type) {
  const char* name = type != nullptr ? type : std::getenv("TERM");
  return std::string("terminal type \"") + (name != nullptr ? name : "") + "\"";
}

}  // namespace

bool renderer_usable(const char* type, int out_fd, std::string& error) {
  if (!utf8_locale()) {
    error = "no UTF-8 character set for the screen's glyphs";
    return false;
  }
  switch (terminfo_probe(type, out_fd)) {
    case TERMINAL_TYPE_UNKNOWN:
      error = type_name(type) + " is not known";
      return false;
    // A screen of cells needs cursor addressing; without it (TERM=dumb) the
    // program runs headless instead of showing nothing.
    case TERMINAL_TYPE_WITHOUT_CURSOR_ADDRESSING:
      error = type_name(type) + " cannot address the cursor";
      return false;
    case TERMINAL_TYPE_ADDRESSABLE:
      break;
  }
  return true;
}

bool renderer_open(const char* type, int out_fd, int in_fd, std::string& error) {
  if (terminal_screen != nullptr) return true;
  if (!renderer_usable(type, out_fd, error)) return false;
  const int out_copy = dup(out_fd);
  const int in_copy = dup(in_fd);
  out_stream = out_copy >= 0 ? fdopen(out_copy, "w") : nullptr;
  in_stream = in_copy >= 0 ? fdopen(in_copy, "r") : nullptr;
  if (out_stream == nullptr || in_stream == nullptr) {
    error = "cannot open the terminal";
    renderer_close();
    return false;
  }
  out_descriptor = out_fd;
  // Ours rather than curses' resize handler: the size is looked at when the
  // screen is next drawn.
  struct sigaction action = {};
  action.sa_handler = note_resize;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, nullptr);
  terminal_screen = newterm(type, out_stream, in_stream);
  if (terminal_screen == nullptr) {
    error = type_name(type) + " is not known";
    renderer_close();
    return false;
  }
  set_term(terminal_screen);
  raw();
  noecho();
  nonl();
  typeahead(-1);  // keys are read elsewhere; curses must not look at them
  init_colours();
  pad = newpad(CONSOLE_ROWS, CONSOLE_COLUMNS);

  alternate_screen = !terminfo_string("smcup").empty();
  const char* name = termname();
  key_reports = name == nullptr || std::strncmp(name, "linux", 5) != 0;
  restore_sequence = std::string(key_reports ? KEY_REPORTS_OFF : "") + terminfo_string("sgr0") + terminfo_string("cnorm") +
                     terminfo_string("rmcup");
  full_repaint = true;
  // The alternate terminal_screen (if any) comes first: the kitty protocol keeps a
  // separate setting for each terminal_screen.
  clearok(curscr, TRUE);
  refresh();
  if (key_reports) fd_write_all(out_descriptor, KEY_REPORTS_ON, sizeof KEY_REPORTS_ON - 1);
  return true;
}

bool renderer_is_open() { return terminal_screen != nullptr; }
bool renderer_resize_waiting() { return resized != 0; }
int renderer_colours() { return colours; }
const std::string& renderer_restore_sequence() { return restore_sequence; }

namespace {

void put_cells(int row, const ConsoleCell* cells) {
  if (terminal_screen == nullptr) return;
  cchar_t row_cells[CONSOLE_COLUMNS];
  for (int column = 0; column < CONSOLE_COLUMNS; ++column) set_cell(row_cells[column], cells[column]);
  mvwadd_wchnstr(pad, row - 1, 0, row_cells, CONSOLE_COLUMNS);
  cells_put = true;
}

void place_caret(int column, int row) {
  caret_column = column;
  caret_row = row;
  cells_put = true;
}

void show_caret(bool shown) {
  caret_shown = shown;
  cells_put = true;
}

void forget_screen() { full_repaint = true; }

std::string size_notice(int rows, int columns) {
  if (rows >= CONSOLE_ROWS && columns >= CONSOLE_COLUMNS) return {};
  return "terminal is " + std::to_string(columns) + "x" + std::to_string(rows) + ": " +
         std::to_string(CONSOLE_COLUMNS) + "x" + std::to_string(CONSOLE_ROWS) + " needed";
}

// Sets the notice for the terminal's present size into its last row, or
// drops it when the cells fit.
void place_notice() {
  if (notice_line != nullptr) delwin(notice_line);
  notice_line = nullptr;
  notice = size_notice(LINES, COLS);
  if (notice.empty()) return;
  notice_line = newwin(1, COLS, LINES - 1, 0);
  if (notice_line == nullptr) return;
  wbkgdset(notice_line, A_REVERSE | ' ');
  werase(notice_line);
  mvwaddnstr(notice_line, 0, 0, notice.c_str(), COLS);
}

void flush_screen(bool bell) {
  if (terminal_screen == nullptr) return;
  if (resized) {
    resized = 0;
    winsize size = {};
    if (ioctl(out_descriptor, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
      resize_term(size.ws_row, size.ws_col);
    full_repaint = true;
  }
  if (!full_repaint && !bell && !cells_put) return;
  cells_put = false;
  if (full_repaint) {
    clearok(curscr, TRUE);
    // Nothing of an earlier size's notice stays outside the cells.
    werase(stdscr);
    wnoutrefresh(stdscr);
    place_notice();
  }
  full_repaint = false;

  // A terminal too small for the cells gives its last row to the notice, so
  // that no row is missing without a word.
  const int free_rows = notice_line != nullptr ? LINES - 1 : LINES;
  const int rows = free_rows < CONSOLE_ROWS ? free_rows : CONSOLE_ROWS;
  const int columns = COLS < CONSOLE_COLUMNS ? COLS : CONSOLE_COLUMNS;
  const int cursor_row = caret_row - 1;
  const int cursor_column = caret_column - 1;
  const bool cursor_shown = caret_shown && cursor_row < rows && cursor_column < columns;
  // The pad last: the terminal's cursor goes where the last window has it.
  if (notice_line != nullptr) wnoutrefresh(notice_line);
  wmove(pad, cursor_row, cursor_column);
  if (rows > 0 && columns > 0) pnoutrefresh(pad, 0, 0, 0, 0, rows - 1, columns - 1);
  curs_set(cursor_shown ? 1 : 0);
  if (bell) beep();
  doupdate();
}

// The terminal keeps no service log: its screen is the operator's view.
void no_service_line(ServicePriority, const char*) {}

constexpr DisplayBackend TERMINAL_BACKEND = {put_cells,     place_caret,  show_caret,
                                             forget_screen, flush_screen, no_service_line};

}  // namespace

const DisplayBackend& curses_display() { return TERMINAL_BACKEND; }

const std::string& renderer_size_notice() { return notice; }

bool renderer_uses_alternate_screen() { return alternate_screen; }

void renderer_close(int park_row) {
  if (terminal_screen != nullptr) {
    if (key_reports) fd_write_all(out_descriptor, KEY_REPORTS_OFF, sizeof KEY_REPORTS_OFF - 1);
    std::string park;
    // The notice's row is cleared for what follows the screen.
    if (notice_line != nullptr && park_row > LINES - 1) park_row = LINES - 1;
    if (park_row >= 0 && park_row < LINES) {
      const std::string cup = terminfo_string("cup");
      if (!cup.empty()) park = tiparm(cup.c_str(), park_row, 0);
      if (!park.empty() && notice_line != nullptr) park += terminfo_string("el");
    }
    curs_set(1);
    endwin();
    fd_write_all(out_descriptor, park.data(), park.size());
    // The screen itself stays allocated until the exit: the terminal is
    // taken once per run, and ncurses 6.4's delscreen() loses part of it.
    if (pad != nullptr) delwin(pad);
    if (notice_line != nullptr) delwin(notice_line);
    pad = nullptr;
    notice_line = nullptr;
    notice.clear();
    terminal_screen = nullptr;
  }
  if (out_stream != nullptr) std::fclose(out_stream);
  if (in_stream != nullptr) std::fclose(in_stream);
  out_stream = in_stream = nullptr;
}
