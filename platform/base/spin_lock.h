#pragma once
// A short-hold lock for device state that two threads touch a few dozen
// nanoseconds at a time; cheaper than a mutex on the per-byte path. Gives the
// processor up after a short spin so that a preempted holder can finish.
#include <sched.h>

#include <atomic>

struct SpinLock {
  std::atomic<bool> held{false};

  void lock() {
    for (int spins = 0; held.exchange(true, std::memory_order_acquire); ++spins) {
      while (held.load(std::memory_order_relaxed)) {
        if (++spins > 100) {
          sched_yield();
          spins = 0;
        }
      }
    }
  }
  void unlock() { held.store(false, std::memory_order_release); }
};
