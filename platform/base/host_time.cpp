/*
 * Reads CLOCK_MONOTONIC and folds its seconds and nanoseconds into one 64-bit count.
 */
#include "platform/base/host_time.h"

#include <time.h>

int64_t host_now_ns() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
