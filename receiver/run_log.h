#pragma once
// The statistics file quarnel.sta: one CR LF line per start, delivered file,
// aborted file and end of run, appended with the file opened and closed for
// every line. The time stamp of each line is kept in receiver/stamps.h.
#include <cstdint>

enum RunLogEvent : uint8_t { LOG_STARTED, LOG_FILE_WRITTEN, LOG_FILE_ABORTED, LOG_TERMINATED };

constexpr int32_t PATH_SIZE = 128;
constexpr char STATISTICS_FILE[] = "quarnel.sta";
constexpr char FAILED_FILES_LIST[] = "ferrors.dat";
constexpr uint32_t LOG_OPEN_PAUSE_MS = 1000;
// Room for the longest line: a stamp, the header's fields, a length of up to
// eight digits and the longest reason.
constexpr int32_t LOG_LINE_SIZE = 192;

// `reason` is used by LOG_FILE_ABORTED only; other callers pass " ".
void write_run_log(RunLogEvent event, const char* reason);

// Path of a log file: the directory setting, a backslash unless it ends in
// one (none for an empty setting: the current directory), the file name.
void log_file_path(char* path, const char* directory, const char* file_name);

// The line of an aborted file, as both log files write it, newline included.
void format_aborted_line(char* line, int32_t size, const char* reason);
