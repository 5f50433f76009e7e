#include "platform/console/renderer.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/console/console.h"
#include "platform/console/console_screen.h"
#include "platform/dos/cp437.h"
#include "platform/console/key_decoder.h"
#include "platform/console/screen_text.h"
#include "platform/console/terminal.h"

// Last: curses defines macros (KEY_UP, ...) that clash with the key words.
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
int colours = 0;
bool full_repaint = true;
bool alternate_screen = false;
volatile std::sig_atomic_t resized = 0;

void note_resize(int) { resized = 1; }
uint32_t drawn_changes = 0;
ConsoleCell drawn[CONSOLE_ROWS][CONSOLE_COLUMNS];
std::string restore_sequence;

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

std::string capability(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  // Drop padding ("$<5>"): nothing reads it outside curses.
  std::string text;
  for (const char* p = value; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    text += *p;
  }
  return text;
}

// Key sequences the terminal description names, for terminals whose keys
// differ from the common forms.
void load_key_sequences() {
  // Key words as in keyboard.h (whose names curses takes for its macros).
  static constexpr struct {
    const char* name;
    uint16_t key;
  } KEYS[] = {
      {"kHOM5", 0x7700}, {"kEND5", 0x7500}, {"khome", 0x4700}, {"kend", 0x4F00},
      {"kcuu1", 0x4800}, {"kcud1", 0x5000}, {"kcub1", 0x4B00}, {"kcuf1", 0x4D00},
      {"kich1", 0x5200}, {"kdch1", 0x5300}, {"kpp", 0x4900},   {"knp", 0x5100},
      {"kcbt", 0x0F00},  {"kf1", 0x3B00},   {"kf2", 0x3C00},   {"kf3", 0x3D00},
      {"kf4", 0x3E00},   {"kf5", 0x3F00},   {"kf6", 0x4000},   {"kf7", 0x4100},
      {"kf8", 0x4200},   {"kf9", 0x4300},   {"kf10", 0x4400},  {"kf11", 0x8500},
      {"kf12", 0x8600},
  };
  key_decoder_clear_added();
  for (const auto& entry : KEYS) {
    const std::string sequence = capability(entry.name);
    if (sequence.size() > 1 && sequence[0] == '\x1b') key_decoder_add(sequence.c_str(), entry.key);
  }
}

bool utf8_locale() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return true;
  return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr &&
         std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

}  // namespace

bool renderer_open(const char* type, int out_fd, int in_fd, std::string& error) {
  if (terminal_screen != nullptr) return true;
  if (!utf8_locale()) {
    error = "no UTF-8 character set for the screen's glyphs";
    return false;
  }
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
    const char* name = type != nullptr ? type : std::getenv("TERM");
    error = std::string("terminal type \"") + (name != nullptr ? name : "") + "\" is not known";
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
  load_key_sequences();

  alternate_screen = !capability("smcup").empty();
  const char* name = termname();
  key_reports = name == nullptr || std::strncmp(name, "linux", 5) != 0;
  restore_sequence = std::string(key_reports ? KEY_REPORTS_OFF : "") + capability("sgr0") + capability("cnorm") +
                     capability("rmcup");
  full_repaint = true;
  drawn_changes = console_change_count() - 1;
  // The alternate terminal_screen (if any) comes first: the kitty protocol keeps a
  // separate setting for each terminal_screen.
  clearok(curscr, TRUE);
  refresh();
  if (key_reports) terminal_write(out_descriptor, KEY_REPORTS_ON, sizeof KEY_REPORTS_ON - 1);
  return true;
}

bool renderer_is_open() { return terminal_screen != nullptr; }
int renderer_colours() { return colours; }
const std::string& renderer_restore_sequence() { return restore_sequence; }

void renderer_draw() {
  if (terminal_screen == nullptr) return;
  const bool bell = console_take_bell();
  if (resized) {
    resized = 0;
    winsize size = {};
    if (ioctl(out_descriptor, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
      resize_term(size.ws_row, size.ws_col);
    full_repaint = true;
  }
  if (!full_repaint && !bell && console_change_count() == drawn_changes) return;
  drawn_changes = console_change_count();

  cchar_t row_cells[CONSOLE_COLUMNS];
  for (int row = 0; row < CONSOLE_ROWS; ++row) {
    const ConsoleCell* cells = console_row_cells(row + 1);
    if (!full_repaint && std::memcmp(cells, drawn[row], sizeof drawn[row]) == 0) continue;
    for (int column = 0; column < CONSOLE_COLUMNS; ++column) set_cell(row_cells[column], cells[column]);
    mvwadd_wchnstr(pad, row, 0, row_cells, CONSOLE_COLUMNS);
    std::memcpy(drawn[row], cells, sizeof drawn[row]);
  }
  if (full_repaint) clearok(curscr, TRUE);
  full_repaint = false;

  const int rows = LINES < CONSOLE_ROWS ? LINES : CONSOLE_ROWS;
  const int columns = COLS < CONSOLE_COLUMNS ? COLS : CONSOLE_COLUMNS;
  const int cursor_row = console_cursor_row() - 1;
  const int cursor_column = console_cursor_column() - 1;
  const bool cursor_shown = console_cursor_shown() && cursor_row < rows && cursor_column < columns;
  wmove(pad, cursor_row, cursor_column);
  if (rows > 0 && columns > 0) pnoutrefresh(pad, 0, 0, 0, 0, rows - 1, columns - 1);
  curs_set(cursor_shown ? 1 : 0);
  if (bell) beep();
  doupdate();
}

bool renderer_uses_alternate_screen() { return alternate_screen; }

void renderer_close(int park_row) {
  if (terminal_screen != nullptr) {
    if (key_reports) terminal_write(out_descriptor, KEY_REPORTS_OFF, sizeof KEY_REPORTS_OFF - 1);
    std::string park;
    if (park_row >= 0 && park_row < LINES) {
      const std::string cup = capability("cup");
      if (!cup.empty()) park = tiparm(cup.c_str(), park_row, 0);
    }
    curs_set(1);
    endwin();
    terminal_write(out_descriptor, park.data(), park.size());
    // The screen itself stays allocated until the exit: the terminal is
    // taken once per run, and ncurses 6.4's delscreen() loses part of it.
    if (pad != nullptr) delwin(pad);
    pad = nullptr;
    terminal_screen = nullptr;
  }
  if (out_stream != nullptr) std::fclose(out_stream);
  if (in_stream != nullptr) std::fclose(in_stream);
  out_stream = in_stream = nullptr;
}
