#pragma once
// When a real tty's modem inputs (CTS, DSR, RI, DCD) are next read back: every
// 10 ms while they change, bytes move or the program changes the line's
// settings, then twice as long after each quiet read, up to two seconds. An
// idle line then wakes the interrupt thread every two seconds instead of a
// hundred times a second (on a USB adapter each read is a request to the
// device); a change on a quiet line is seen within those two seconds.
#include <algorithm>
#include <cstdint>

constexpr int64_t MODEM_POLL_FASTEST_NS = 10000000;
constexpr int64_t MODEM_POLL_SLOWEST_NS = 2000000000;

struct ModemPoll {
  int64_t interval_ns = MODEM_POLL_FASTEST_NS;
  int64_t due_ns = 0;  // the first read is due at once
};

// After a read made at now_ns; `busy` when something happened since the
// read before it.
inline void modem_poll_next(ModemPoll& poll, int64_t now_ns, bool busy) {
  poll.interval_ns = busy ? MODEM_POLL_FASTEST_NS : std::min(poll.interval_ns * 2, MODEM_POLL_SLOWEST_NS);
  poll.due_ns = now_ns + poll.interval_ns;
}
