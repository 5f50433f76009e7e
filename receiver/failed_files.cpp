/*
 * Appends the aborted-file line for current_header to the failed-files list in its configured
 * directory.
 */
#include "receiver/failed_files.h"

#include "platform/dos/dos_clock.h"
#include "platform/dos/dos_file.h"
#include "receiver/run_log.h"
#include "receiver/status_screen.h"
#include "settings/settings_in_memory.h"

void append_failed_file(const char* reason) {
  char path[PATH_SIZE];
  log_file_path(path, comm_settings.failed_list_dir, FAILED_FILES_LIST);
  char line[LOG_LINE_SIZE];
  format_aborted_line(line, sizeof line, reason);
  if (!dos_append_text(path, line)) {
    // On failure the error is shown and the receiver pauses; the line is not written again.
    show_last_error_on_host("Cannot open FERRORS.DAT file.\n", path, dos_last_error());
    dos_pause_ms(LOG_OPEN_PAUSE_MS);
  }
}
