/*
 * Lets a thread sleep on a futex over a wake counter: pc_wake bumps the counter and wakes every
 * sleeper. pc_sleep_until sleeps only while the counter still equals what this thread saw after
 * its previous sleep, so an earlier wake ends the next sleep at once.
 */
#include "platform/cpu/wake.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>

#include "platform/base/host_time.h"

namespace {

std::atomic<uint32_t> wake_sequence{0};
std::atomic<int> sleepers{0};
thread_local uint32_t last_seen_sequence = 0;

uint32_t* futex_word() {
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
  return reinterpret_cast<uint32_t*>(&wake_sequence);
}

}  // namespace

void pc_wake() {
  const int saved_errno = errno;  // a signal handler's caller must not see it change
  wake_sequence.fetch_add(1);
  // A sleeper that registers after this check still wakes: FUTEX_WAIT refuses to sleep once the
  // word differs from its sequence.
  if (sleepers.load() > 0) syscall(SYS_futex, futex_word(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
  errno = saved_errno;
}

uint32_t pc_wake_count() { return wake_sequence.load(); }

void pc_sleep_until(int64_t deadline_ns) {
  uint32_t sequence = wake_sequence.load();
  if (sequence == last_seen_sequence) {
    sleepers.fetch_add(1);
    for (;;) {
      int64_t left = deadline_ns - host_now_ns();
      if (left <= 0 || wake_sequence.load() != sequence) break;
      timespec timeout{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
      // Timeouts and spurious returns loop back to recheck both the deadline and the counter.
      syscall(SYS_futex, futex_word(), FUTEX_WAIT_PRIVATE, sequence, &timeout, nullptr, 0);
    }
    sleepers.fetch_sub(1);
  }
  // Read after sleeping, so wakes that came during this sleep count as seen.
  last_seen_sequence = wake_sequence.load();
}
