/*
 * Keeps the three receive counters and shows each new value on the status screen as it steps.
 */
#include "receiver/counters.h"

#include "receiver/status_screen.h"

int32_t files_written = 0;
int32_t file_errors = 0;
int32_t files_dumped = 0;

namespace {

void step(int32_t& counter, EventCounter shown_as) {
  // At 999,999 the counter is set to 1 and then stepped, so 2 is shown. reset_counters sets 0
  // without showing it.
  if (counter >= COUNTER_WRAP) counter = 1;
  ++counter;
  show_counter(shown_as, counter);
}

}  // namespace

CounterValues counter_values() { return {files_written, file_errors, files_dumped}; }

void count_file_written() { step(files_written, COUNTER_FILES_WRITTEN); }
void count_file_error() { step(file_errors, COUNTER_FILE_ERRORS); }
void count_file_dumped() { step(files_dumped, COUNTER_FILES_DUMPED); }

void reset_counters() {
  files_written = 0;
  file_errors = 0;
  files_dumped = 0;
}
