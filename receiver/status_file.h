#pragma once
// The run's figures for scripts and monitoring: a small text file in the
// Prometheus text exposition format in the receiver's directory (so that a
// node exporter's textfile collector can read it), rewritten whole through a
// temporary file and a rename every ten seconds and soon after files (at
// most once a second), and removed at the end of the run. Every sample
// carries the directory as a label, so that the files of several receivers
// can be collected together.
// `Quarnel --status` prints the file while the receiver that wrote it runs.
#include <cstdint>
#include <string>

constexpr char STATUS_FILE_NAME[] = "quarnel.prom";
constexpr char STATUS_TEMPORARY_NAME[] = ".quarnel.prom.tmp";
constexpr int STATUS_PUBLISH_SECONDS = 10;
// Older than this, a file no longer speaks for a running receiver: its main
// loop stands still.
constexpr int STATUS_STALE_SECONDS = 30;
// The samples that name the publishing process and the moment (Unix time).
constexpr char STATUS_PID_METRIC[] = "quarnel_pid";
constexpr char STATUS_PUBLISHED_METRIC[] = "quarnel_published_time_seconds";

// Writes the file now; the first call starts the publishing.
void status_file_publish();
// Once a main-loop pass: writes the file when it is due (see
// status_file_due_ns).
void status_file_pass();
// When the file is next to be written (host_now_ns clock): a second after
// the last write once a counter has changed, else when the interval has
// passed. INT64_MAX before publishing has begun.
int64_t status_file_due_ns();
// Removes the file this process published, if it did.
void status_file_remove();

// The value of the first sample of `metric` in the text of a published file.
bool status_file_value(const std::string& text, const char* metric, long long& value);
