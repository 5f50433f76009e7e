#pragma once
// What happens to a host line, for the program's log: opened, lost (with the
// reason), reopened, each raised once per change by the thread that serves
// the line and taken by the program's own thread. Retries while the line
// stays down raise nothing; a connection under way shows in the state only.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <vector>

enum HostLineChange : uint8_t { LINE_OPENED, LINE_LOST, LINE_REOPENED };

struct HostLineEvent {
  HostLineChange change = LINE_OPENED;
  time_t at = 0;        // wall-clock time of the change
  char reason[96] = "";  // LINE_LOST: why
};

enum HostLineState : uint8_t { LINE_UP, LINE_DOWN, LINE_RECONNECTING };

struct HostLineStatus {
  HostLineState state = LINE_UP;
  time_t down_since = 0;  // LINE_DOWN, LINE_RECONNECTING: when it was lost
};

// Events not yet taken are kept up to a limit; beyond it the oldest go (a
// program that never takes them costs no memory).
constexpr size_t HOST_LINE_EVENTS_KEPT = 32;

struct HostLineEvents {
  std::mutex lock;
  std::vector<HostLineEvent> waiting;
  HostLineStatus status;
  std::atomic<uint32_t> raised{0};  // events raised so far, taken or not
};

void line_events_raise(HostLineEvents& events, HostLineChange change, const char* reason = "");
// A reconnection is under way (true) or has ended without success (false).
void line_events_reconnecting(HostLineEvents& events, bool reconnecting);
// The oldest event not yet taken; false when there is none.
bool line_events_take(HostLineEvents& events, HostLineEvent& event);
HostLineStatus line_events_status(HostLineEvents& events);
