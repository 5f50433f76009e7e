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

void format_aborted_line(char* line, int32_t size, const char* reason) {
  std::snprintf(line, static_cast<size_t>(size), "%s %s %s %s %06ld (Aborted) %s\n", time_stamp,
                current_header.type, current_header.variant, current_header.name,
                static_cast<long>(current_header.length), reason);
}

void write_run_log(RunLogEvent event, const char* reason) {
  char path[PATH_SIZE];
  log_file_path(path, comm_settings.stats_dir, "quarnel.sta");

  if (event == LOG_TERMINATED) make_time_stamp(time_stamp, sizeof time_stamp, ':');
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
