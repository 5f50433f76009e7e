/*
 * Gives the tty, TCP and replay line kinds opens that always fail with one reason text, and
 * services that move nothing and leave the deadline as it was.
 */
#include <cstdio>

#include "platform/host_line_kinds.h"

// Host lines other than memory come in the next step.
bool tty_line_open(HostLine&, char* reason, size_t n) {
  std::snprintf(reason, n, "host serial lines are not available yet");
  return false;
}
void tty_line_close(HostLine&) {}
bool tty_line_service(HostLine&, Uart*, int64_t, int64_t*) { return false; }
// The TCP and replay opens call the tty open, so every kind reports the same reason.
bool tcp_line_open(HostLine& line, char* reason, size_t n) { return tty_line_open(line, reason, n); }
bool tcp_line_service(HostLine&, Uart*, int64_t, int64_t*) { return false; }
bool replay_line_open(HostLine& line, char* reason, size_t n) { return tty_line_open(line, reason, n); }
bool replay_line_service(HostLine&, Uart*, int64_t, int64_t*) { return false; }
