#pragma once
// When a lost host line is tried again: soon after the loss, then twice as
// long after each failed try, up to a limit, so a vanished device or server
// costs little while it stays away.
#include <algorithm>
#include <cstdint>

constexpr int64_t REOPEN_FIRST_NS = 100000000;
constexpr int64_t REOPEN_MAX_NS = 2000000000;
// A reopened line counts as back once it has held this long: a server that
// takes the connection and drops it at once (its device missing) is a
// failed try, not a line that came back.
constexpr int64_t REOPEN_SETTLE_NS = 500000000;

struct ReopenBackoff {
  int64_t wait_ns = 0;
  int64_t due_ns = 0;
};

inline void reopen_after_loss(ReopenBackoff& backoff, int64_t now_ns) {
  backoff.wait_ns = REOPEN_FIRST_NS;
  backoff.due_ns = now_ns + backoff.wait_ns;
}

inline void reopen_after_failure(ReopenBackoff& backoff, int64_t now_ns) {
  backoff.wait_ns = std::min(std::max(backoff.wait_ns * 2, REOPEN_FIRST_NS), REOPEN_MAX_NS);
  backoff.due_ns = now_ns + backoff.wait_ns;
}

// True once the next try is due; until then lowers *deadline_ns to it.
inline bool reopen_due(const ReopenBackoff& backoff, int64_t now_ns, int64_t* deadline_ns) {
  if (now_ns >= backoff.due_ns) return true;
  *deadline_ns = std::min(*deadline_ns, backoff.due_ns);
  return false;
}
