/*
 * Builds the receiver's figures as Prometheus text and keeps the status file current.
 * status_file_publish takes a snapshot of the counters, sets the next ten-second deadline and
 * replaces the file through its temporary name. status_file_due_ns compares the live counters with
 * that snapshot, so that a change brings the next write forward to one second after the last one.
 * The main loop calls status_file_pass on each pass, and status_file_remove stops the publishing
 * and deletes the file. status_file_value reads one sample back from such text for the status
 * query.
 */
#include "receiver/status_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/base/host_file.h"
#include "platform/base/host_time.h"
#include "platform/dos/cp437.h"
#include "receiver/counters.h"
#include "receiver/service_log.h"

namespace {

constexpr int64_t PUBLISH_EVERY_NS = int64_t{STATUS_PUBLISH_SECONDS} * 1000000000;
// A changed counter is published at once, but at most this often: in a
// flood of files each rewrite (a new file and a rename) would otherwise
// cost more than the file it reports.
constexpr int64_t CHANGE_PUBLISH_GAP_NS = 1000000000;

bool publishing = false;
// True after a failed write, so the warning is logged once for a run of failures and not on every
// retry.
bool failing = false;
int64_t next_publish_ns = 0;
int64_t last_publish_ns = 0;
// Holds the counters as of the last write attempt, whether it succeeded or not: after a failed
// write the next attempt waits for a further change or for the interval.
CounterValues published_counters{};
std::string directory;  // the receiver's, as it was when publishing began

// A label value: backslash, double quote and line feed escaped as the
// format wants; `utf8_from_cp437` for texts from the broadcast.
std::string label_value(const std::string& text, bool utf8_from_cp437) {
  // Example: the text a"b\c becomes a\"b\\c, and a line feed becomes the two characters \n, so a
  // sample never spans two lines.
  const std::string utf8 = utf8_from_cp437 ? cp437_to_utf8(text) : text;
  std::string escaped;
  for (const char c : utf8) {
    if (c == '\\' || c == '"') escaped += '\\';
    if (c == '\n') {
      escaped += "\\n";
      continue;
    }
    escaped += c;
  }
  return escaped;
}

void add_family(std::string& text, const char* metric, const char* type, const char* help) {
  text += std::string("# HELP ") + metric + " " + help + "\n# TYPE " + metric + " " + type + "\n";
}

void add_sample(std::string& text, const char* metric, const std::string& labels, long long value) {
  text += std::string(metric) + "{" + labels + "} " + std::to_string(value) + "\n";
}

void add_metric(std::string& text, const char* metric, const char* type, const char* help,
                const std::string& labels, long long value) {
  add_family(text, metric, type, help);
  add_sample(text, metric, labels, value);
}

std::string figures_text() {
  const RunFigures figures = service_log_figures();
  const std::string labels = "directory=\"" + label_value(directory, false) + "\"";
  std::string text;
  add_metric(text, "quarnel_files_written_total", "counter", "Files delivered whole.", labels, files_written);
  add_metric(text, "quarnel_file_errors_total", "counter",
             "Files abandoned: footprint not confirmed or body not written.", labels, file_errors);
  add_metric(text, "quarnel_files_dumped_total", "counter", "Files dumped: type not accepted or too large.",
             labels, files_dumped);
  // The by-type family gets a single HELP and TYPE header, then one sample per broadcast type with
  // the directory label plus a type label; with no files yet only the header is written.
  add_family(text, "quarnel_files_written_by_type_total", "counter", "Files delivered whole, by broadcast type.");
  for (const auto& [type, count] : figures.files_per_type)
    add_sample(text, "quarnel_files_written_by_type_total", labels + ",type=\"" + label_value(type, true) + "\"",
               count);
  add_metric(text, "quarnel_received_bytes_total", "counter", "Bytes received from the line.", labels,
             figures.bytes_received);
  add_metric(text, "quarnel_ring_high_water_bytes", "gauge", "Highest fill of the receive ring.", labels,
             figures.ring_high_water);
  // Without a line to report, both line metrics are left out rather than published as zero.
  if (figures.has_line) {
    add_metric(text, "quarnel_line_up", "gauge", "1 while the host line is open, 0 while it is lost or reopening.",
               labels, figures.line_up ? 1 : 0);
    add_metric(text, "quarnel_line_down_since_seconds", "gauge",
               "Unix time at which the host line was lost; 0 while it is open.", labels,
               static_cast<long long>(figures.line_down_since));
  }
  add_metric(text, "quarnel_uptime_seconds", "gauge", "Seconds since the receiver started.", labels,
             figures.uptime_seconds);
  // print_receiver_status reads these last two samples back to tell a live file from a stale one.
  add_metric(text, STATUS_PID_METRIC, "gauge", "Process id of the receiver that wrote this file.", labels, getpid());
  add_metric(text, STATUS_PUBLISHED_METRIC, "gauge", "Unix time at which this file was written.", labels,
             static_cast<long long>(time(nullptr)));
  return text;
}

}  // namespace

void status_file_publish() {
  // The directory is taken only on the first publish, so a later change of working directory
  // leaves the label and the warning's path as they began.
  if (!publishing) directory = host_current_directory();
  publishing = true;
  last_publish_ns = host_now_ns();
  next_publish_ns = last_publish_ns + PUBLISH_EVERY_NS;
  published_counters = counter_values();
  std::string reason;
  if (host_replace_file(STATUS_FILE_NAME, STATUS_TEMPORARY_NAME, figures_text(), reason)) {
    failing = false;
    return;
  }
  // Said once until it works again: the run goes on without the file.
  if (!failing)
    service_log(SERVICE_WARNING, "status file not written path=\"%s/%s\" reason=\"%s\"",
                directory.c_str(), STATUS_FILE_NAME, reason.c_str());
  failing = true;
}

int64_t status_file_due_ns() {
  if (!publishing) return INT64_MAX;
  // Example: last write at t with a counter changed since gives min(t+10 s, t+1 s) = t+1 s;
  // unchanged counters give t+10 s. Every write restarts the ten-second interval.
  if (counter_values() != published_counters)
    return std::min(next_publish_ns, last_publish_ns + CHANGE_PUBLISH_GAP_NS);
  return next_publish_ns;
}

void status_file_pass() {
  if (publishing && host_now_ns() >= status_file_due_ns()) status_file_publish();
}

void status_file_remove() {
  if (!publishing) return;
  publishing = false;
  // Clearing publishing means later passes neither rewrite nor recreate the file; the result of
  // unlink is not looked at.
  unlink(STATUS_FILE_NAME);
}

bool status_file_value(const std::string& text, const char* metric, long long& value) {
  const size_t length = std::strlen(metric);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // The name must be followed by '{' or a blank, so a metric whose name only begins with
    // quarnel_pid does not match; HELP and TYPE lines begin with '#' and never match.
    if (line.compare(0, length, metric) != 0 || line.size() <= length) continue;
    if (line[length] != '{' && line[length] != ' ') continue;
    const size_t blank = line.rfind(' ');
    char* parsed_end = nullptr;
    // The value is the text after the last blank, and it counts only if digits were read and run
    // to the end of the line.
    value = std::strtoll(line.c_str() + blank + 1, &parsed_end, 10);
    return parsed_end != line.c_str() + blank + 1 && *parsed_end == '\0';
  }
  return false;
}
