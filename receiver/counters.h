#pragma once
// The three receive counters shown on the status screen. Each step keeps
// them within six digits: after 999,999 a counter goes on at 2.
#include <cstdint>

constexpr int32_t COUNTER_WRAP = 999999;

extern int32_t files_written;
extern int32_t file_errors;
extern int32_t files_dumped;

// The three as they stand, for callers that act when one has moved.
struct CounterValues {
  int32_t written;
  int32_t errors;
  int32_t dumped;
  bool operator==(const CounterValues&) const = default;
};
CounterValues counter_values();

void count_file_written();
void count_file_error();
void count_file_dumped();
void reset_counters();
