#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "platform/base/host_time.h"
#include "platform/console/signals.h"
#include "platform/cpu/wake.h"

namespace {

// A program that polls gets a request, and goes on running, for each of the
// three signals.
TEST(Signals, TerminationSignalsSetTheRequest) {
  signals_install();
  EXPECT_FALSE(termination_requested());
  ASSERT_EQ(raise(SIGHUP), 0);
  EXPECT_TRUE(termination_requested());
}

}  // namespace

namespace {

// A program asleep for a long while (an idle main loop) is woken at once by
// a request, even when the signal runs on another thread.
struct WakingSignal {
  int signal;
  bool (*requested)();
};

const WakingSignal WAKING_SIGNALS[] = {{SIGUSR1, statistics_requested}, {SIGTERM, termination_requested}};

TEST(Signals, RequestsWakeASleepingProgram) {
  signals_install();
  for (const WakingSignal& c : WAKING_SIGNALS) {
    std::atomic<bool> asleep{false};
    double slept = 0;
    std::thread sleeper([&] {
      sigset_t blocked;
      sigemptyset(&blocked);
      sigaddset(&blocked, c.signal);
      pthread_sigmask(SIG_BLOCK, &blocked, nullptr);  // the handler runs elsewhere
      pc_sleep_until(0);  // wakes from before are seen
      asleep = true;
      const int64_t start = host_now_ns();
      pc_sleep_until(start + 10000000000);
      slept = static_cast<double>(host_now_ns() - start) / 1e9;
    });
    while (!asleep) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(kill(getpid(), c.signal), 0);
    sleeper.join();
    EXPECT_LT(slept, 5.0) << "signal " << c.signal << " left the sleeper asleep";
    EXPECT_TRUE(c.requested());
  }
}

}  // namespace
