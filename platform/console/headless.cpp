#include "platform/console/headless.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>

#include "platform/console/console_screen.h"
#include "platform/dos/cp437.h"

namespace {

FILE* text_output = nullptr;
bool output_loss_reported = false;

FILE* output() { return text_output != nullptr ? text_output : stdout; }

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

// True when `out` is the stream the service manager connected to the journal:
// $JOURNAL_STREAM holds its device and inode.
bool is_journal(FILE* out) {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  unsigned long long device = 0, inode = 0;
  if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
  struct stat status = {};
  if (fstat(fileno(out), &status) != 0) return false;
  return status.st_dev == device && status.st_ino == inode;
}

void write_line(ServicePriority priority, const char* line) {
  FILE* out = output();
  static FILE* looked_at = nullptr;
  static bool journal = false;
  if (out != looked_at) {
    looked_at = out;
    journal = is_journal(out);
  }
  if (journal) {
    std::fprintf(out, "<%d>", static_cast<int>(priority));
  } else {
    char stamp[40];
    const time_t now = time(nullptr);
    tm local = {};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z ", &local);
    std::fputs(stamp, out);
  }
  std::fputs(line, out);
  std::fputc('\n', out);
  std::fflush(out);
  check_output(out);
}

void no_cells(int, const ConsoleCell*) {}
void no_caret(int, int) {}
void no_caret_shown(bool) {}
void nothing() {}
void no_flush(bool) {}

constexpr DisplayBackend HEADLESS = {no_cells, no_caret, no_caret_shown, nothing, no_flush, write_line};

}  // namespace

const DisplayBackend& headless_display() { return HEADLESS; }

void console_set_text_output(FILE* stream) { text_output = stream; }

// Headless output is a log read line by line: CR and the other controls of a
// teletype are left out. A terminal gets them as they are.
void console_text_out(uint8_t character) {
  FILE* out = output();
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
