/*
 * Polls every 10 ms against the steady clock, and the condition is checked before the limit is, so
 * even a zero limit tries it once.
 */
#include "tests/support/wait_until.h"

#include <thread>

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
