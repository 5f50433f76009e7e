/*
 * Formats the receiver's service-log events and keeps the run figures they report. Every event
 * goes through service_log(), which prints into a 512-byte buffer, drops CR and LF, keeps
 * well-formed UTF-8 and turns every other byte into its CP437 glyph before console_service_line()
 * takes it. service_log_start() resets the figures and records the port's UART address, which the
 * line-event, statistics, end and figures calls read afterwards, so it has to come first. Until it
 * runs, uptime reads 0.
 */
#include "receiver/service_log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <unistd.h>

#include "platform/base/host_file.h"
#include "platform/dos/cp437.h"
#include "platform/dos/dos_path.h"
#include "platform/pc.h"
#include "receiver/counters.h"
#include "receiver/ring.h"
#include "receiver/scanner.h"
#include "receiver/status_screen.h"
#include "receiver/supervision.h"
#include "settings/settings_in_memory.h"

namespace {

// The length of the well-formed UTF-8 sequence of two to four bytes that
// starts at `text`, or 0 when none starts there.
size_t utf8_sequence_length(const char* text) {
  // Read as unsigned so the lead-byte ranges compare correctly whatever the signedness of char.
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  size_t length = 0;
  uint32_t code = 0;
  // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms, and lead
  // bytes above 0xF4 would exceed U+10FFFF.
  if (bytes[0] >= 0xC2 && bytes[0] <= 0xDF) {
    length = 2;
    code = bytes[0] & 0x1Fu;
  } else if (bytes[0] >= 0xE0 && bytes[0] <= 0xEF) {
    length = 3;
    code = bytes[0] & 0x0Fu;
  } else if (bytes[0] >= 0xF0 && bytes[0] <= 0xF4) {
    length = 4;
    code = bytes[0] & 0x07u;
  } else {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return 0;  // also stops at the terminating zero
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC, a
    // three-byte sequence.
    code = (code << 6) | (bytes[i] & 0x3Fu);
  }
  // smallest[] is indexed by the sequence length and rejects overlong forms: E0 80 80 decodes to
  // 0, which is below 0x800, so the function returns 0. Surrogate code points are rejected too.
  const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Sum of every chunk moved into the ring; reset only by service_log_start().
int64_t bytes_received = 0;
int32_t ring_high_water = 0;
// Written files counted by their trimmed, quoted-when-needed type; the map keeps them in sorted
// order.
std::map<std::string, int32_t> files_per_type;
// Stays 0 until service_log_start(), and seconds_running() reports 0 while it does.
time_t started_at = 0;
// The UART address of the port in use, whose host line is followed.
uint16_t line_address = 0;
// Time of the last LINE_LOST event; 0 when none was seen, which makes a reopening report down=0s.
time_t line_lost_at = 0;

// A field value: the record's padding blanks dropped; quoted when it still
// holds a blank or is empty.
std::string value(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // Examples: "AB  " gives AB, "A B" gives "A B" in quotes, and an empty or all-blank text gives a
  // pair of quotes.
  if (!text.empty() && text.find(' ') == std::string::npos) return text;
  return "\"" + text + "\"";
}

std::string counters_fields() {
  char text[160];
  std::snprintf(text, sizeof text, "written=%ld errors=%ld dumped=%ld bytes=%lld",
                static_cast<long>(files_written), static_cast<long>(file_errors),
                static_cast<long>(files_dumped), static_cast<long long>(bytes_received));
  return text;
}

// A local ISO 8601 time, as the log's own stamps.
std::string local_time(time_t at) {
  tm local = {};
  localtime_r(&at, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  return text;
}

// The state of the host line behind the port; false when there is none.
bool host_line_status(HostLineStatus& status) {
  PcComLine line = {};
  // A port whose line kind is "none" counts as having no host line, and its status is not read.
  if (!pc_com_line(line_address, line) || std::strcmp(line.kind, "none") == 0) return false;
  status = pc_com_line_status(line_address);
  return true;
}

// The host line's state for the statistics line.
std::string line_state_fields() {
  HostLineStatus status;
  if (!host_line_status(status)) return "line=none";
  // Any state other than up or down is reported as reopening; both carry the time the line went
  // down.
  if (status.state == LINE_UP) return "line=open";
  return std::string(status.state == LINE_DOWN ? "line=lost" : "line=reopening") +
         " line_lost_at=" + local_time(status.down_since);
}

long seconds_running() { return started_at == 0 ? 0 : static_cast<long>(time(nullptr) - started_at); }

}  // namespace

void service_log(ServicePriority priority, const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  // Text longer than 511 characters is cut; an encoding error makes the count negative and the
  // event is dropped.
  const int made = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (made < 0) return;
  std::string line;
  for (const char* p = text; *p != '\0';) {
    // CR and LF are removed, not replaced, so a line feed between a and b leaves ab.
    if (*p == '\n' || *p == '\r') {
      ++p;
      continue;
    }
    // Host paths are UTF-8 already (DOS names are turned into UTF-8 on
    // their way to the host): a well-formed sequence is kept as it is.
    const size_t sequence = utf8_sequence_length(p);
    // utf8_sequence_length() returns 0 or 2 to 4, so this branch takes every valid multi-byte
    // sequence.
    if (sequence > 1) {
      line.append(p, sequence);
      p += sequence;
      continue;
    }
    // Every other byte, including a lone or broken UTF-8 byte, is converted by itself and the scan
    // moves on by one.
    cp437_append_utf8(static_cast<uint8_t>(*p++), line);
  }
  console_service_line(priority, line.c_str());
}

void service_log_start(int16_t port, uint16_t port_address, int16_t system_type) {
  // All figures are reset here, so each start begins its counts afresh; line_address is stored
  // before service_log_line_events() reads it at the end.
  started_at = time(nullptr);
  line_address = port_address;
  line_lost_at = 0;
  bytes_received = 0;
  ring_high_water = 0;
  files_per_type.clear();
  const std::string directory = host_current_directory();
  PcComLine line = {};
  const bool standard = pc_com_line(port_address, line);
  // port is counted from 0, so port 0 is shown as COM1; without a standard line every line field
  // shows none.
  service_log(SERVICE_INFO,
              "start version=%s directory=%s port=COM%d address=0x%X line=%s kind=%s rate=%s frame=8N1 "
              "uart=%s system_type=%d",
              program_version().c_str(), value(directory).c_str(), port + 1, port_address,
              standard ? value(line.line_setting).c_str() : "none", standard ? line.kind : "none",
              comm_settings.baud_rate, standard ? line.uart_model : "none", system_type);
  for (const FileTypeEntry& entry : file_types.entry) {
    // Unused table entries, whose type is empty, are skipped; an empty path is shown as the
    // absolute form of the current directory.
    if (entry.file_type[0] == '\0') continue;
    service_log(SERVICE_INFO, "destination type=%s suffix=%s path=%s", entry.file_type, entry.suffix,
                value(dos_absolute_host_path(entry.path[0] != '\0' ? entry.path : ".")).c_str());
  }
  service_log_line_events();
}

void service_log_line_events() {
  PcComLine line = {};
  if (!pc_com_line(line_address, line)) return;
  const std::string setting = value(line.line_setting);
  // Drains every queued event for the port, one line each, until pc_com_line_event() reports none.
  for (HostLineEvent event; pc_com_line_event(line_address, event);) {
    switch (event.change) {
      case LINE_OPENED:
        service_log(SERVICE_INFO, "line opened port=COM%d line=%s kind=%s", line.number, setting.c_str(), line.kind);
        break;
      case LINE_LOST:
        line_lost_at = event.at;
        service_log(SERVICE_WARNING, "line lost port=COM%d line=%s reason=\"%s\"", line.number, setting.c_str(),
                    event.reason);
        break;
      case LINE_REOPENED:
        // Down time is the seconds between this event and the last recorded loss, or 0 when no
        // loss was seen.
        service_log(SERVICE_INFO, "line reopened port=COM%d line=%s down=%lds", line.number, setting.c_str(),
                    static_cast<long>(line_lost_at != 0 ? event.at - line_lost_at : 0));
        break;
    }
  }
}

void service_log_host_error(const char* text, const char* dos_path, int error) {
  const std::string path = value(dos_absolute_host_path(dos_path));
  // An error of 0 leaves out the reason field rather than printing a text for errno 0.
  if (error == 0) {
    service_log(SERVICE_WARNING, "%s path=%s", text, path.c_str());
  } else {
    service_log(SERVICE_WARNING, "%s path=%s reason=\"%s\"", text, path.c_str(), std::strerror(error));
  }
}

void service_log_flushed_at_start(int32_t bytes) {
  if (bytes <= 0) return;
  service_log(SERVICE_WARNING, "start-up flush discarded bytes=%ld", static_cast<long>(bytes));
}

void service_log_file_written(const char* dos_path, const file_record& header) {
  // Counted before the line is written, under the key value() produces, so "AB " and "AB" share a
  // count.
  ++files_per_type[value(header.type)];
  service_log(SERVICE_INFO, "file written path=%s type=%s code=%s name=%s length=%ld",
              value(dos_absolute_host_path(dos_path)).c_str(), header.type, header.variant,
              value(header.name).c_str(), static_cast<long>(header.length));
}

void service_log_file_aborted(const file_record& header, const char* reason) {
  service_log(SERVICE_WARNING, "file aborted name=%s type=%s length=%ld reason=\"%s\"",
              value(header.name).c_str(), header.type, static_cast<long>(header.length), reason);
}

void service_log_file_dumped_unaccepted(const file_record& header) {
  service_log(SERVICE_WARNING, "file dumped reason=unaccepted-type name=%s type=%s length=%ld",
              value(header.name).c_str(), header.type, static_cast<long>(header.length));
}

void service_log_file_dumped_too_large(const file_record& header) {
  service_log(SERVICE_WARNING, "file dumped reason=too-large name=%s type=%s length=%ld",
              value(header.name).c_str(), header.type, static_cast<long>(header.length));
}

void service_log_on_file_program(const char* program) {
  service_log(SERVICE_INFO, "on-file program=%s", value(program).c_str());
}

void service_log_on_file_failed(const char* name, const char* path, const char* what, const char* reason) {
  service_log(SERVICE_WARNING, "on-file program %s name=%s path=%s reason=\"%s\"", what, value(name).c_str(),
              value(path).c_str(), reason);
}

std::string service_log_text(const char* field) {
  std::string text = field;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // Trailing blanks are cut before conversion, so the glyph mapping never sees the record's
  // padding.
  return cp437_to_utf8(text);
}

void service_log_note_received(int32_t bytes, int32_t ring_fill) {
  bytes_received += bytes;
  // The program's fill count runs past the ring's size while it skips a
  // file too large for it; the ring itself never holds more.
  const int32_t held = std::min(ring_fill, RING_BYTES);
  if (held > ring_high_water) ring_high_water = held;
}

void service_log_statistics() {
  std::string per_type;
  // Each type adds a field such as type.AB=3, in the map's sorted order.
  for (const auto& [type, count] : files_per_type)
    per_type += " type." + value(type) + "=" + std::to_string(count);
  // Pending line events are logged first, so the statistics line's line state comes after the
  // events that led to it.
  service_log_line_events();
  service_log(SERVICE_INFO, "statistics %s ring_high_water=%ld %s uptime=%lds%s", counters_fields().c_str(),
              static_cast<long>(ring_high_water), line_state_fields().c_str(), seconds_running(), per_type.c_str());
}

void service_log_end(const char* reason) {
  service_log_line_events();
  if (header_held != 0) {
    // Received bytes are capped at the header's length: a fill of 500 against a length of 300
    // reports 300.
    const int32_t received = ring_fill < current_header.length ? ring_fill : current_header.length;
    service_log(SERVICE_WARNING, "file lost at the end name=%s type=%s received=%ld length=%ld",
                value(current_header.name).c_str(), current_header.type, static_cast<long>(received),
                static_cast<long>(current_header.length));
  }
  service_log(SERVICE_INFO, "end reason=%s %s run_time=%lds", value(reason).c_str(), counters_fields().c_str(),
              seconds_running());
}

void service_log_status_when_changed() {
  // Value-initialised once and replaced only when a status is sent, so unchanged counters send
  // nothing.
  static CounterValues reported{};
  const CounterValues now = counter_values();
  if (now == reported) return;
  reported = now;
  supervision_status(counters_fields().c_str());
}

RunFigures service_log_figures() {
  // The line fields start as no line and are filled only when a host line exists; line_down_since
  // stays 0 while the line is up.
  RunFigures figures = {bytes_received, ring_high_water, files_per_type, seconds_running(), false, false, 0};
  HostLineStatus status;
  if (host_line_status(status)) {
    figures.has_line = true;
    figures.line_up = status.state == LINE_UP;
    figures.line_down_since = figures.line_up ? 0 : status.down_since;
  }
  return figures;
}
