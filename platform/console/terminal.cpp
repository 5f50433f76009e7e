#include "platform/console/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "platform/base/fd_write.h"
#include "platform/base/host_time.h"
#include "platform/bios/keyboard.h"
#include "platform/console/console.h"
#include "platform/console/console_screen.h"
#include "platform/console/display.h"
#include "platform/console/headless.h"
#include "platform/console/keyboard_input.h"
#include "platform/console/renderer.h"
#include "platform/console/screen_text.h"
#include "platform/console/terminfo_keys.h"
#include "platform/dos/dos_clock.h"

namespace {

bool started = false;
bool stopped = false;
bool headless = false;
bool headless_asked = false;
bool taken = false;

// The last draw: when, and at which count of console changes.
constexpr int64_t FRAME_NS = 1000000000 / CONSOLE_DRAWS_PER_SECOND;
int64_t drawn_at_ns = INT64_MIN / 2;
uint32_t drawn_changes = 0;

// The modes found at start, put back on every way out. Set before any
// signal handler can read them.
termios found_input;
termios found_output;
bool input_is_terminal = false;
bool output_is_terminal = false;

// What a signal handler writes to hand the screen back.
volatile std::sig_atomic_t screen_to_restore = 0;
char restore_bytes[256];
size_t restore_length = 0;

// Keys without Enter and without echo; Enter as CR. Ctrl+C stays a signal
// until the screen is taken (curses then makes it a key).
void set_input_mode() {
  termios mode = found_input;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

void take_screen() {
  std::fflush(stdout);
  std::string error;
  const int in_fd = input_is_terminal ? STDIN_FILENO : STDOUT_FILENO;
  if (!renderer_open(nullptr, STDOUT_FILENO, in_fd, error)) {
    std::fprintf(stderr, "console: %s; running without a screen.\n", error.c_str());
    headless = true;
    display_open(headless_display());
    return;
  }
  taken = true;
  key_sequences_load_from_terminfo();
  display_open(curses_display());
  const std::string& sequence = renderer_restore_sequence();
  restore_length = sequence.size() < sizeof restore_bytes ? sequence.size() : 0;
  std::memcpy(restore_bytes, sequence.data(), restore_length);
  screen_to_restore = 1;
}

}  // namespace

// Looked at once: the terminal and its type do not change during a run.
bool console_terminal_usable(std::string& reason) {
  static std::string why_not;
  static const bool usable = isatty(STDOUT_FILENO) && renderer_usable(nullptr, STDOUT_FILENO, why_not);
  reason = why_not;
  return usable;
}

void console_start() {
  if (started) return;
  started = true;
  std::string reason;
  headless = headless_asked || !console_terminal_usable(reason);
  // Said and decided here, before the run writes anything: on a terminal
  // that cannot show the screen its first service lines are not lost.
  if (!headless_asked && !reason.empty())
    std::fprintf(stderr, "console: %s; running without a screen.\n", reason.c_str());
  input_is_terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &found_input) == 0;
  output_is_terminal = !headless && tcgetattr(STDOUT_FILENO, &found_output) == 0;
  if (headless) display_open(headless_display());
  terminal_protect();
  std::atexit(console_stop);
  dos_set_before_pause(console_flush);
  bios_set_before_key_wait(console_flush);
  if (input_is_terminal) set_input_mode();
  if (fcntl(STDIN_FILENO, F_GETFD) != -1) keyboard_input_start(STDIN_FILENO);
}

void console_stop() {
  if (!started || stopped) return;
  std::string notice;
  if (taken) {
    display_update();
    display_close();
    const int colours = renderer_colours();
    const bool alternate = renderer_uses_alternate_screen();
    notice = renderer_size_notice();
    screen_to_restore = 0;
    // What the program showed last stays readable: printed again on the
    // normal screen, or, where there is no other screen, left standing with
    // the cursor below it.
    renderer_close(alternate ? -1 : console_last_shown_row());
    if (alternate) {
      const std::string text = console_screen_text(colours);
      fd_write_all(STDOUT_FILENO, text.data(), text.size());
    }
  }
  stopped = true;
  keyboard_input_stop();
  if (input_is_terminal) tcsetattr(STDIN_FILENO, TCSANOW, &found_input);
  if (output_is_terminal) tcsetattr(STDOUT_FILENO, TCSANOW, &found_output);
  std::fflush(stdout);
  // A screen cut short by a small terminal: said again below it, where it
  // stays after the exit.
  if (!notice.empty()) std::fprintf(stderr, "console: %s\n", notice.c_str());
}

bool console_headless() {
  std::string reason;
  return started ? headless : headless_asked || !console_terminal_usable(reason);
}
void console_ask_headless() { headless_asked = true; }
bool console_started() { return started; }

bool console_teletype_as_text() {
  return !started || headless || stopped || !console_screen_claimed();
}

void console_flush() {
  if (!started || headless || stopped || !console_screen_claimed()) return;
  if (!taken) take_screen();
  if (!taken) return;
  drawn_changes = console_change_count();
  drawn_at_ns = host_now_ns();
  display_update();
}

namespace {

bool draw_waiting() {
  if (!started || headless || stopped || !console_screen_claimed()) return false;
  return !taken || console_change_count() != drawn_changes || console_bell_waiting() || renderer_resize_waiting();
}

}  // namespace

void console_flush_paced() {
  if (draw_waiting() && host_now_ns() >= drawn_at_ns + FRAME_NS) console_flush();
}

int64_t console_draw_due_ns() { return draw_waiting() ? drawn_at_ns + FRAME_NS : INT64_MAX; }

void terminal_restore_from_signal() {
  if (screen_to_restore) fd_write_all(STDOUT_FILENO, restore_bytes, restore_length);
  if (input_is_terminal) tcsetattr(STDIN_FILENO, TCSANOW, &found_input);
  if (output_is_terminal) tcsetattr(STDOUT_FILENO, TCSANOW, &found_output);
}
