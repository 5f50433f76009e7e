/*
 * Builds and appends the lines of the statistics file. Each event is formatted from the held
 * header and the shared time_stamp into a fixed-size line buffer, then appended through the DOS
 * file layer. Header texts pass through logged_header() first, so control bytes cannot break a
 * line. Only the end-of-run event makes its own stamp; the others use whatever time_stamp already
 * holds.
 */
#include "receiver/run_log.h"

#include <cstdio>

#include "platform/dos/dos_clock.h"
#include "platform/dos/dos_file.h"
#include "receiver/record.h"
#include "receiver/scanner.h"
#include "receiver/stamps.h"
#include "receiver/status_screen.h"
#include "receiver/text_parts.h"
#include "settings/settings_in_memory.h"

void log_file_path(char* path, const char* directory, const char* file_name) {
  char prefix[PATH_SIZE];
  directory_prefix(prefix, PATH_SIZE, directory);
  join_strings(path, PATH_SIZE, {prefix, file_name});
}

namespace {

// The header's texts as a log line carries them: a control character from
// the broadcast (a line feed above all, which would start a line of its
// own) becomes '_', as it does in the names of the files on disk.
struct LoggedHeader {
  char type[sizeof current_header.type];
  char variant[sizeof current_header.variant];
  char name[sizeof current_header.name];
};

// Copies all N bytes with zero bytes kept, so the first zero still ends the text; the last byte is
// forced to zero even when the source had none.
template <size_t N>
void copy_for_log(char (&out)[N], const char (&text)[N]) {
  for (size_t i = 0; i < N; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    out[i] = c != 0 && (c < 0x20 || c == 0x7F) ? '_' : text[i];
  }
  out[N - 1] = '\0';
}

LoggedHeader logged_header() {
  LoggedHeader logged;
  copy_for_log(logged.type, current_header.type);
  copy_for_log(logged.variant, current_header.variant);
  copy_for_log(logged.name, current_header.name);
  return logged;
}

}  // namespace

void format_aborted_line(char* line, int32_t size, const char* reason) {
  const LoggedHeader header = logged_header();
  // %06ld pads the length to six digits, so 1234 is written as 001234, while longer lengths keep
  // all their digits.
  std::snprintf(line, static_cast<size_t>(size), "%s %s %s %s %06ld (Aborted) %s\n", time_stamp,
                header.type, header.variant, header.name, static_cast<long>(current_header.length),
                reason);
}

void write_run_log(RunLogEvent event, const char* reason) {
  char path[PATH_SIZE];
  log_file_path(path, comm_settings.stats_dir, STATISTICS_FILE);

  if (event == LOG_TERMINATED) make_time_stamp(time_stamp, sizeof time_stamp, ':');
  char line[LOG_LINE_SIZE];
  switch (event) {
    case LOG_STARTED:
      std::snprintf(line, sizeof line, "%s Quarnel Started\n", time_stamp);
      break;
    case LOG_FILE_WRITTEN: {
      const LoggedHeader header = logged_header();
      std::snprintf(line, sizeof line, "%s %s %s %s %06ld\n", time_stamp, header.type, header.variant,
                    header.name, static_cast<long>(current_header.length));
      break;
    }
    case LOG_FILE_ABORTED:
      format_aborted_line(line, sizeof line, reason);
      break;
    case LOG_TERMINATED:
      std::snprintf(line, sizeof line, "%s Quarnel Terminated\n", time_stamp);
      break;
  }
  // When the append fails, the error is shown and the run pauses for LOG_OPEN_PAUSE_MS; this line
  // is not written again.
  if (!dos_append_text(path, line)) {
    show_last_error_on_host("Cannot open log file.\n", path, dos_last_error());
    dos_pause_ms(LOG_OPEN_PAUSE_MS);
  }
}
