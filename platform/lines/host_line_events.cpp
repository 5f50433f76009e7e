/*
 * Queues a host line's changes, raised by one thread and taken oldest first by another, and keeps
 * the line's status beside them. One mutex guards both, while the raised count is atomic.
 */
#include "platform/lines/host_line_events.h"

#include <cstdio>

void line_events_raise(HostLineEvents& events, HostLineChange change, const char* reason) {
  HostLineEvent event;
  event.change = change;
  event.at = time(nullptr);
  std::snprintf(event.reason, sizeof event.reason, "%s", reason);
  std::lock_guard guard(events.lock);
  if (events.waiting.size() >= HOST_LINE_EVENTS_KEPT) events.waiting.erase(events.waiting.begin());
  events.waiting.push_back(event);
  // A loss marks the line down from the event's time; an open or reopen resets it to up with no
  // down time.
  events.status = change == LINE_LOST ? HostLineStatus{LINE_DOWN, event.at} : HostLineStatus{};
  events.raised.fetch_add(1, std::memory_order_release);
}

void line_events_reconnecting(HostLineEvents& events, bool reconnecting) {
  std::lock_guard guard(events.lock);
  // A line that is up stays up, so a late call cannot mark it down.
  if (events.status.state == LINE_UP) return;
  events.status.state = reconnecting ? LINE_RECONNECTING : LINE_DOWN;
}

bool line_events_take(HostLineEvents& events, HostLineEvent& event) {
  std::lock_guard guard(events.lock);
  if (events.waiting.empty()) return false;
  event = events.waiting.front();
  events.waiting.erase(events.waiting.begin());
  return true;
}

HostLineStatus line_events_status(HostLineEvents& events) {
  std::lock_guard guard(events.lock);
  return events.status;
}
