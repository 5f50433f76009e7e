#include "platform/bios/time_slice.h"

#include "platform/bios/bios_clock.h"
#include "platform/cpu/interrupt_thread.h"
#include "platform/cpu/wake.h"

void pc_release_time_slice() {
  if (bios_clock_is_test_clock()) {
    pc_settle();
    return;
  }
  if (!irq_thread_running()) pc_settle();
  pc_sleep_until(bios_next_tick_ns());
}
