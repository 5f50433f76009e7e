/*
 * Gives up the processor until a deadline: under the test clock it only settles and returns, and
 * without an interrupt thread it settles and wakes by the next tick at the latest.
 */
#include "platform/bios/time_slice.h"

#include <algorithm>

#include "platform/bios/bios_clock.h"
#include "platform/cpu/interrupt_thread.h"
#include "platform/cpu/wake.h"

void pc_release_time_slice() { pc_release_time_slice_until(bios_next_tick_ns()); }

void pc_release_time_slice_until(int64_t deadline_ns) {
  if (bios_clock_is_test_clock()) {
    pc_settle();
    return;
  }
  if (!irq_thread_running()) {
    pc_settle();
    deadline_ns = std::min(deadline_ns, bios_next_tick_ns());
  }
  pc_sleep_until(deadline_ns);
}
