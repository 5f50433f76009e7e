#pragma once
// The receiver's service log: one event a line, for an operator who reads
// the log of a headless run instead of the screen. Events are a word or two
// followed by name=value fields; a value with blanks is quoted. The display
// decides where the lines go (console_service_line()).
#include <cstdint>
#include <ctime>
#include <map>
#include <string>

#include "platform/console/console.h"
#include "receiver/record.h"

// One line from a printf format. Line feeds and CRs are dropped; well-formed
// UTF-8 sequences (host paths) are kept; other bytes (which may come from the
// broadcast) become their CP437 glyphs in UTF-8, so that they never drive
// whatever shows the log.
void service_log(ServicePriority priority, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The start line, one line for the destination of every accepted type, and
// the host line's opening.
void service_log_start(int16_t port, uint16_t port_address, int16_t system_type);
// What happened to the host line since the last call: opened, lost (with
// the reason), reopened (with the time it was down), one line each.
void service_log_line_events();
// An error text of the LAST ERROR line that names a DOS path or no path at
// all, with the host path of dos_path and the system's reason (errno; none
// when 0) added.
void service_log_host_error(const char* text, const char* dos_path, int error);
// Bytes the start-up flush threw away, when there were any.
void service_log_flushed_at_start(int32_t bytes);
void service_log_file_written(const char* dos_path, const file_record& header);
void service_log_file_aborted(const file_record& header, const char* reason);
void service_log_file_dumped_unaccepted(const file_record& header);
void service_log_file_dumped_too_large(const file_record& header);
// Bytes moved into the ring, and the ring's fill after them.
void service_log_note_received(int32_t bytes, int32_t ring_fill);
// The program started after each delivered file ($QUARNEL_ON_FILE), and one
// that could not be started ("not started") or ended badly ("failed").
void service_log_on_file_program(const char* program);
void service_log_on_file_failed(const char* name, const char* path, const char* what, const char* reason);
// A text of a broadcast record as the lines show it: its padding blanks
// dropped, each byte its code page 437 glyph in UTF-8.
std::string service_log_text(const char* field);
// The statistics line (SIGUSR1), with the host line's state.
void service_log_statistics();
// After a file: the counters as the service manager's status of the unit
// (once a main-loop pass, sent only when they changed).
void service_log_status_when_changed();
// The host line's last changes, the file in flight, if any, as lost, then
// the end line with the counters.
void service_log_end(const char* reason);

// The figures of the statistics line beyond the counters, for the figures
// published for scripts.
struct RunFigures {
  int64_t bytes_received;
  int32_t ring_high_water;
  std::map<std::string, int32_t> files_per_type;  // files written, by broadcast type
  long uptime_seconds;
  bool has_line;          // false: no host line behind the port
  bool line_up;           // the host line is open (not lost, not reopening)
  time_t line_down_since;  // when it was lost, while it is not up
};
RunFigures service_log_figures();
