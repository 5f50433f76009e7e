/*
 * Reports the receiver's life to the service manager: ready, status texts, stopping, and a
 * watchdog ping timed on the monotonic clock at half the interval asked for. supervision_ready
 * must run before the passes, because it reads the interval and the stall-file hook.
 */
#include "receiver/supervision.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/base/service_manager.h"

namespace {

int64_t ping_every_ns = 0;
int64_t next_ping_ns = 0;
// Test hook: while the file $QUARNEL_TEST_STALL_FILE names exists the main
// loop stands still, as a hung one would.
const char* stall_file = nullptr;

int64_t monotonic_ns() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

bool exists(const char* path) {
  struct stat status = {};
  return stat(path, &status) == 0;
}

}  // namespace

void supervision_ready() {
  stall_file = std::getenv("QUARNEL_TEST_STALL_FILE");
  // Microseconds become nanoseconds and are halved: a 30 s watchdog gives a ping every 15 s, and 0
  // means no watchdog and no pings.
  ping_every_ns = static_cast<int64_t>(service_manager_watchdog_usec()) * 1000 / 2;
  service_manager_notify("READY=1");
  if (ping_every_ns > 0) {
    service_manager_notify("WATCHDOG=1");
    next_ping_ns = monotonic_ns() + ping_every_ns;
  }
}

void supervision_pass() {
  if (stall_file != nullptr)
    while (exists(stall_file)) usleep(20000);
  if (ping_every_ns <= 0) return;
  const int64_t now = monotonic_ns();
  if (now < next_ping_ns) return;
  service_manager_notify("WATCHDOG=1");
  // The next ping counts from now, not from the missed deadline, so a late pass does not set off a
  // burst of pings.
  next_ping_ns = now + ping_every_ns;
}

int64_t supervision_next_ping_ns() { return ping_every_ns > 0 ? next_ping_ns : INT64_MAX; }

void supervision_status(const char* status) {
  service_manager_notify((std::string("STATUS=") + status).c_str());
}

void supervision_stopping() { service_manager_notify("STOPPING=1"); }
