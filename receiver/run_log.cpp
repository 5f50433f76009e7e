#include "receiver/run_log.h"

#include <cstdio>

#include "platform/dos/dos_clock.h"
#include "platform/dos/dos_file.h"
#include "receiver/record.h"
#include "receiver/scanner.h"
#include "receiver/settings_in_use.h"
#include "receiver/status_screen.h"
#include "receiver/text_parts.h"

char time_stamp[9] = "";
char date_stamp[10] = "";

namespace {

// Both stamps have the form "%02d%c%02d%c%02d". Their fields are bounded
// (hours 0-23, years counted from 1900 below 200: 9 characters at most), so
// the buffers suffice; `third_below` tells the compiler so.
void format_stamp(char* buffer, size_t size, unsigned first, char separator, unsigned second,
                  unsigned third, unsigned third_below) {
  std::snprintf(buffer, size, "%02u%c%02u%c%02u", first % 100, separator, second % 100, separator,
                third % third_below);
}

}  // namespace

void make_time_stamp(char* buffer, char separator) {
  const DosTime now = dos_get_time();
  format_stamp(buffer, sizeof time_stamp, now.hour, separator, now.minute, now.second, 100);
}

void make_date_stamp(char* buffer, char separator) {
  const DosDate today = dos_get_date();
  format_stamp(buffer, sizeof date_stamp, today.month, separator, today.day, static_cast<unsigned>(today.year - 1900), 1000);
}

void log_file_path(char* path, const char* directory, const char* file_name) {
  char prefix[PATH_SIZE];
  directory_prefix(prefix, PATH_SIZE, directory);
  join_strings(path, PATH_SIZE, {prefix, file_name});
}

void format_aborted_line(char* line, int32_t size, const char* reason) {
  std::snprintf(line, static_cast<size_t>(size), "%s %s %s %s %06ld (Aborted) %s\n", time_stamp,
                current_header.type, current_header.variant, current_header.name,
                static_cast<long>(current_header.length), reason);
}

void write_run_log(RunLogEvent event, const char* reason) {
  char path[PATH_SIZE];
  log_file_path(path, comm_settings.stats_dir, "quarnel.sta");

  if (event == LOG_TERMINATED) make_time_stamp(time_stamp, ':');
  char line[LOG_LINE_SIZE];
  switch (event) {
    case LOG_STARTED:
      std::snprintf(line, sizeof line, "%s Quarnel Started\n", time_stamp);
      break;
    case LOG_FILE_WRITTEN:
      std::snprintf(line, sizeof line, "%s %s %s %s %06ld\n", time_stamp, current_header.type,
                    current_header.variant, current_header.name,
                    static_cast<long>(current_header.length));
      break;
    case LOG_FILE_ABORTED:
      format_aborted_line(line, sizeof line, reason);
      break;
    case LOG_TERMINATED:
      std::snprintf(line, sizeof line, "%s Quarnel Terminated\n", time_stamp);
      break;
  }
  if (!dos_append_text(path, line)) {
    show_last_error("Cannot open log file.\n");
    dos_pause_ms(LOG_OPEN_PAUSE_MS);
  }
}
