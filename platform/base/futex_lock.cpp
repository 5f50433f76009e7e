/*
 * Implements a three-state futex lock. Acquiring first tries 0 to 1; otherwise it marks the word 2
 * and sleeps in the kernel while it stays 2. Releasing makes a wake call only when the word was 2.
 */
#include "platform/base/futex_lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "platform/base/host_time.h"

namespace {

uint32_t* word(std::atomic<uint32_t>& state) {
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
  return reinterpret_cast<uint32_t*>(&state);
}

void futex_wait(std::atomic<uint32_t>& state, uint32_t expected, const timespec* timeout) {
  syscall(SYS_futex, word(state), FUTEX_WAIT_PRIVATE, expected, timeout, nullptr, 0);
}

}  // namespace

void FutexLock::lock() {
  uint32_t seen = 0;
  if (state.compare_exchange_strong(seen, 1, std::memory_order_acquire)) return;
  // Once contended, the lock is taken as 2, not 1, because the taker cannot know whether others
  // still sleep; the cost is at most one needless wake.
  if (seen != 2) seen = state.exchange(2, std::memory_order_acquire);
  while (seen != 0) {
    futex_wait(state, 2, nullptr);
    seen = state.exchange(2, std::memory_order_acquire);
  }
}

bool FutexLock::try_lock_for(int64_t timeout_ns) {
  uint32_t seen = 0;
  if (state.compare_exchange_strong(seen, 1, std::memory_order_acquire)) return true;
  int64_t deadline = host_now_ns() + timeout_ns;
  if (seen != 2) seen = state.exchange(2, std::memory_order_acquire);
  while (seen != 0) {
    int64_t left = deadline - host_now_ns();
    if (left <= 0) return false;
    // The remaining time becomes FUTEX_WAIT's relative timeout; for example, 1,500,000,000 ns left
    // gives 1 s and 500,000,000 ns.
    timespec timeout{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
    futex_wait(state, 2, &timeout);
    seen = state.exchange(2, std::memory_order_acquire);
  }
  return true;
}

void FutexLock::unlock() {
  // From 1, fetch_sub reaches 0 with no system call; from 2 it gives 1, which is cleared to 0
  // before one sleeper is woken.
  if (state.fetch_sub(1, std::memory_order_release) != 1) {
    state.store(0, std::memory_order_release);
    syscall(SYS_futex, word(state), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  }
}
