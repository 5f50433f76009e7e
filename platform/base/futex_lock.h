#pragma once
// A sleeping lock with a timed acquire, built on a futex word so that every
// hand-over is an atomic operation (the race detector sees it) and an
// uncontended lock/unlock is two atomic instructions.
#include <cstdint>

#include <atomic>

struct FutexLock {
  // 0 free, 1 held, 2 held with sleepers
  std::atomic<uint32_t> state{0};

  void lock();
  // False if still held by another after timeout_ns.
  bool try_lock_for(int64_t timeout_ns);
  void unlock();
};
