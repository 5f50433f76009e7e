// Giving up the time slice: a release sleeps about a tick (or, with the
// interrupt thread running, until its deadline) unless something wakes it,
// and interrupts delivered by the interrupt thread wake it, once for a burst.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/base/host_time.h"
#include "platform/cpu/interrupt_thread.h"
#include "platform/pc.h"
#include "tests/support/test_uart.h"
#include "platform/bios/time_slice.h"
#include "platform/cpu/wake.h"
#include "tests/support/port_helper.h"

namespace {

double seconds_since(int64_t start) { return static_cast<double>(host_now_ns() - start) / 1e9; }

TEST(TimeSlice, ReleaseSleepsAboutATickWithoutWakes) {
  pc_reset();
  pc_release_time_slice();  // consume any wake from before
  int64_t start = host_now_ns();
  for (int i = 0; i < 10; ++i) pc_release_time_slice();
  double seconds = seconds_since(start);
  EXPECT_GT(seconds, 9 * 0.0549 * 0.9) << "returned without waiting for the tick";
  EXPECT_LT(seconds, 10.0);
}

TEST(TimeSlice, WakesEndTheSleep) {
  pc_reset();
  std::atomic<bool> done{false};
  std::thread waker([&] {
    while (!done.load()) {
      pc_wake();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  int64_t start = host_now_ns();
  for (int i = 0; i < 200; ++i) pc_release_time_slice();  // 200 ticks would be 11 s
  double seconds = seconds_since(start);
  done = true;
  waker.join();
  EXPECT_LT(seconds, 5.0);
}

TEST(TimeSlice, AReleaseWithTheInterruptThreadSleepsThroughTicksToItsDeadline) {
  pc_reset();
  irq_thread_start();
  pc_release_time_slice();  // consume any wake from before
  const int64_t start = host_now_ns();
  pc_release_time_slice_until(start + 300000000);
  EXPECT_GT(seconds_since(start), 0.29) << "returned at a tick, not at its deadline";
  irq_thread_stop();
}

// The driver-like handler queues a burst in FIFO loads; bytes left below the
// trigger come with the character timeout. The main thread is woken once,
// when all of them are queued, not for the loads before.
TEST(TimeSlice, ABurstWakesTheMainLoopOnceWithAllItsBytes) {
  pc_reset();
  TestUart* com = test_uart_map(port_helper::COM1, 4);
  port_helper::open();  // FIFO on, trigger at 14
  irq_thread_start();
  for (size_t size : {5u, 20u, 32u, 100u}) {
    pc_settle();
    const uint32_t before = pc_wake_count();
    test_uart_send(com, std::string(size, 'b'));
    const int64_t give_up = host_now_ns() + 5000000000;
    while (pc_wake_count() == before && host_now_ns() < give_up) std::this_thread::sleep_for(std::chrono::microseconds(50));
    EXPECT_EQ(port_helper::take().size(), size) << "queued when the wake came";
    pc_settle();
    EXPECT_EQ(pc_wake_count() - before, 1u) << size << " bytes";
  }
  irq_thread_stop();
  test_uart_unmap(com);
  pc_reset();
}

TEST(TimeSlice, DeliveredInterruptsWakeTheMainLoop) {
  pc_reset();
  TestUart* com = test_uart_map(port_helper::COM1, 4);
  port_helper::open();
  irq_thread_start();
  uint32_t before = pc_wake_count();
  test_uart_send(com, "wake up");
  EXPECT_EQ(port_helper::receive(7), "wake up");
  EXPECT_NE(pc_wake_count(), before);
  irq_thread_stop();
  test_uart_unmap(com);
  pc_reset();
}

}  // namespace
