/*
 * Keeps the one installed HardwareEvents table and forwards each signal to it; release and acquire
 * make the table's fields visible with the pointer, and a null table or callback does nothing.
 */
#include "platform/machine/hardware_events.h"

#include <atomic>

namespace {

std::atomic<const HardwareEvents*> installed{nullptr};

}  // namespace

void hardware_events_install(const HardwareEvents* events) { installed.store(events, std::memory_order_release); }

void hardware_state_changed() {
  const HardwareEvents* events = installed.load(std::memory_order_acquire);
  if (events && events->state_changed) events->state_changed();
}

void hardware_interrupts_enabled() {
  const HardwareEvents* events = installed.load(std::memory_order_acquire);
  if (events && events->interrupts_enabled) events->interrupts_enabled();
}
