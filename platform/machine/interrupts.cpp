/*
 * Emulates the interrupt flag as a lock: a thread that disables interrupts or runs a handler holds
 * cpu_flag, and the thread_local flag_held records that it does, so repeated disables take it once
 * and one enable drops it. The interrupt thread enters handlers through cpu_begin_interrupt and
 * leaves through cpu_end_interrupt; in_handler makes cli and sti inside a handler no-ops.
 */
#include "platform/machine/interrupts.h"

#include <atomic>

#include "platform/base/futex_lock.h"
#include "platform/machine/hardware_events.h"

namespace {

// Atomic slots let a vector be set on the program's thread and read on the interrupt thread
// without a lock.
std::atomic<InterruptHandler> vectors[256];

// The interrupt flag: held by whichever thread has interrupts disabled.
FutexLock cpu_flag;
thread_local bool flag_held = false;
thread_local bool in_handler = false;

}  // namespace

InterruptHandler dos_get_vector(uint8_t vector) { return vectors[vector].load(std::memory_order_acquire); }

void dos_set_vector(uint8_t vector, InterruptHandler handler) {
  vectors[vector].store(handler, std::memory_order_release);
}

void interrupt_vectors_reset() {
  for (auto& vector : vectors) vector.store(nullptr);
}

void cpu_disable_interrupts() {
  if (flag_held) return;
  cpu_flag.lock();
  flag_held = true;
}

void cpu_enable_interrupts() {
  if (in_handler) return;
  if (flag_held) {
    flag_held = false;
    cpu_flag.unlock();
  }
  // Interrupts already pending are taken right after STI (by the caller
  // itself when no interrupt thread runs).
  hardware_interrupts_enabled();
}

bool cpu_interrupts_enabled() { return !flag_held; }

// A thread that already holds the flag is refused here rather than asking again for a lock it
// holds.
bool cpu_begin_interrupt(int64_t timeout_ns) {
  if (flag_held) return false;
  if (!cpu_flag.try_lock_for(timeout_ns)) return false;
  flag_held = true;
  in_handler = true;
  return true;
}

void cpu_end_interrupt() {
  in_handler = false;
  flag_held = false;
  cpu_flag.unlock();
}

void raise_software_interrupt(uint8_t vector) {
  InterruptHandler handler = dos_get_vector(vector);
  if (!handler) return;
  // With interrupts already off, or inside a handler, the handler just runs and the flag is left
  // as it is.
  if (flag_held) {
    handler();
    return;
  }
  cpu_flag.lock();
  flag_held = true;
  // in_handler is set for the call so an sti inside the handler keeps the flag, and restored
  // afterwards.
  bool was_in_handler = in_handler;
  in_handler = true;
  handler();
  in_handler = was_in_handler;
  flag_held = false;
  cpu_flag.unlock();
}
