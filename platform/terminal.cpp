/*
 * Sends the programs' teletype output to standard output, or to a stream set with
 * console_set_text_output, and turns each CP437 character into UTF-8 on the way. Whether that
 * output is a terminal or a headless log is fixed once, at the first console_start(). Before that,
 * console_headless() asks isatty on every call.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/console.h"
#include "platform/console_screen.h"
#include "platform/cp437.h"
#include "platform/dos_clock.h"
#include "platform/terminal.h"

namespace {

bool started = false;
bool headless = false;
FILE* text_output = nullptr;

}  // namespace

void console_start() {
  if (started) return;
  started = true;
  // A pipe or file on standard output makes the run headless.
  headless = !isatty(STDOUT_FILENO);
  terminal_protect();
  // At exit, console_stop flushes whichever stream text goes to.
  std::atexit(console_stop);
  dos_set_before_pause(console_flush);
}

void console_stop() {
  if (!started) return;
  console_flush();
  std::fflush(text_output != nullptr ? text_output : stdout);
}

bool console_headless() { return started ? headless : !isatty(STDOUT_FILENO); }
bool console_started() { return started; }

void console_flush() {}

void console_set_text_output(FILE* stream) { text_output = stream; }

// Headless output is a log read line by line: CR and the other controls of a
// teletype are left out. A terminal gets them as they are.
void console_text_out(uint8_t character) {
  FILE* out = text_output != nullptr ? text_output : stdout;
  const bool to_log = console_headless();
  switch (character) {
    case '\n':
      std::fputc('\n', out);
      std::fflush(out);
      return;
    case '\r':
    case '\b':
    case '\a':
      if (!to_log) std::fputc(character, out);
      if (!to_log) std::fflush(out);
      return;
    default: {
      std::string text;
      cp437_append_utf8(character, text);
      std::fputs(text.c_str(), out);
      // A log is flushed only at each newline, so its lines arrive whole, while a terminal is
      // flushed after every character.
      if (!to_log) std::fflush(out);
      return;
    }
  }
}

void terminal_restore_from_signal() {}
