#include "platform/bios/keyboard.h"

#include <atomic>
#include <mutex>

#include "platform/base/attention.h"
#include "platform/base/host_time.h"
#include "platform/bios/keyboard_buffer.h"
#include "platform/cpu/wake.h"

namespace {

// A ring with one consumer (the program) and producers serialised by a lock
// (the terminal reader, tests). The program's side reads only atomics, so a
// peek is a memory read.
constexpr uint32_t BUFFER_SIZE = 256;
uint16_t keys[BUFFER_SIZE];
std::atomic<uint32_t> head{0};  // next free slot, written by producers
std::atomic<uint32_t> tail{0};  // oldest waiting key, written by the consumer

std::atomic<void (*)()> before_key_wait{nullptr};

std::mutex producer_lock;

// A program waiting for a key sleeps until something wakes it (a key, a
// resized terminal, a signal: each calls pc_wake), and at the latest after
// this long.
constexpr int64_t KEY_WAIT_NS = 10000000000;

}  // namespace

bool keyboard_push(uint16_t key) {
  {
    std::lock_guard lock(producer_lock);
    const uint32_t slot = head.load(std::memory_order_relaxed);
    if (slot - tail.load(std::memory_order_acquire) == BUFFER_SIZE) return false;
    keys[slot % BUFFER_SIZE] = key;
    head.store(slot + 1, std::memory_order_release);
  }
  attention_raise();
  pc_wake();
  return true;
}

void bios_key_push(uint16_t key) { keyboard_push(key); }

void bios_set_before_key_wait(void (*hook)()) { before_key_wait.store(hook); }

bool bios_key_peek(uint16_t& key) {
  const uint32_t oldest = tail.load(std::memory_order_relaxed);
  if (head.load(std::memory_order_acquire) == oldest) return false;
  key = keys[oldest % BUFFER_SIZE];
  return true;
}

uint16_t bios_key_read() {
  uint16_t key = 0;
  while (!bios_key_peek(key)) {
    // Whatever the program drew must be on the screen while it waits, a
    // resized terminal redrawn after the wake its resize brings.
    if (void (*hook)() = before_key_wait.load()) hook();
    pc_sleep_until(host_now_ns() + KEY_WAIT_NS);
  }
  tail.store(tail.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  return key;
}

void keyboard_clear() {
  std::lock_guard lock(producer_lock);
  tail.store(head.load(std::memory_order_relaxed), std::memory_order_release);
}
