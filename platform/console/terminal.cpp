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

#include "platform/console/console.h"
#include "platform/console/console_screen.h"
#include "platform/dos/cp437.h"
#include "platform/dos/dos_clock.h"
#include "platform/bios/keyboard.h"
#include "platform/console/keyboard_input.h"
#include "platform/console/renderer.h"
#include "platform/console/screen_text.h"

namespace {

bool started = false;
bool stopped = false;
bool headless = false;
bool taken = false;
FILE* text_output = nullptr;
bool output_loss_reported = false;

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
    return;
  }
  taken = true;
  const std::string& sequence = renderer_restore_sequence();
  restore_length = sequence.size() < sizeof restore_bytes ? sequence.size() : 0;
  std::memcpy(restore_bytes, sequence.data(), restore_length);
  screen_to_restore = 1;
}

}  // namespace

void console_start() {
  if (started) return;
  started = true;
  headless = !isatty(STDOUT_FILENO);
  input_is_terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &found_input) == 0;
  output_is_terminal = !headless && tcgetattr(STDOUT_FILENO, &found_output) == 0;
  terminal_protect();
  std::atexit(console_stop);
  dos_set_before_pause(console_flush);
  bios_set_before_key_wait(console_flush);
  if (input_is_terminal) set_input_mode();
  if (fcntl(STDIN_FILENO, F_GETFD) != -1) keyboard_input_start(STDIN_FILENO);
}

void console_stop() {
  if (!started || stopped) return;
  if (taken) {
    renderer_draw();
    const int colours = renderer_colours();
    const bool alternate = renderer_uses_alternate_screen();
    screen_to_restore = 0;
    // What the program showed last stays readable: printed again on the
    // normal screen, or, where there is no other screen, left standing with
    // the cursor below it.
    renderer_close(alternate ? -1 : console_last_shown_row());
    if (alternate) {
      const std::string text = console_screen_text(colours);
      terminal_write(STDOUT_FILENO, text.data(), text.size());
    }
  }
  stopped = true;
  keyboard_input_stop();
  if (input_is_terminal) tcsetattr(STDIN_FILENO, TCSANOW, &found_input);
  if (output_is_terminal) tcsetattr(STDOUT_FILENO, TCSANOW, &found_output);
  std::fflush(text_output != nullptr ? text_output : stdout);
}

bool console_headless() { return started ? headless : !isatty(STDOUT_FILENO); }
bool console_started() { return started; }

bool console_teletype_as_text() {
  return !started || headless || stopped || !console_screen_claimed();
}

void console_flush() {
  if (!started || headless || stopped || !console_screen_claimed()) return;
  if (!taken) take_screen();
  if (taken) renderer_draw();
}

void console_set_text_output(FILE* stream) { text_output = stream; }

namespace {

// Output that cannot be written (a pipe whose reader went away, a full disk)
// is dropped; the first loss is said once on standard error, if that is
// still open. Nothing here may end the program.
void check_output(FILE* out) {
  if (!std::ferror(out)) return;
  const int error = errno;
  std::clearerr(out);
  if (output_loss_reported) return;
  output_loss_reported = true;
  std::fprintf(stderr, "standard output cannot be written (%s): its lines are dropped\n",
               std::strerror(error));
}

}  // namespace

void console_log_line(const char* line) {
  FILE* out = text_output != nullptr ? text_output : stdout;
  std::fputs(line, out);
  std::fputc('\n', out);
  std::fflush(out);
  check_output(out);
}

// Headless output is a log read line by line: CR and the other controls of a
// teletype are left out. A terminal gets them as they are.
void console_text_out(uint8_t character) {
  FILE* out = text_output != nullptr ? text_output : stdout;
  const bool to_log = console_headless();
  if (character == '\n') {
    std::fputc('\n', out);
  } else if (character == '\r' || character == '\b' || character == '\a') {
    if (!to_log) std::fputc(character, out);
  } else {
    std::string text;
    cp437_append_utf8(character, text);
    std::fputs(text.c_str(), out);
  }
  if (!to_log || character == '\n') std::fflush(out);
  check_output(out);
}

void terminal_write(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
}

void terminal_restore_from_signal() {
  if (screen_to_restore) terminal_write(STDOUT_FILENO, restore_bytes, restore_length);
  if (input_is_terminal) tcsetattr(STDIN_FILENO, TCSANOW, &found_input);
  if (output_is_terminal) tcsetattr(STDOUT_FILENO, TCSANOW, &found_output);
}
