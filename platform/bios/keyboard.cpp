#include "platform/bios/keyboard.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/base/attention.h"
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
std::condition_variable arrived;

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
  arrived.notify_all();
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
    // Whatever the program drew must be on the screen while it waits; the
    // timeout also lets a resized terminal be redrawn.
    if (void (*hook)() = before_key_wait.load()) hook();
    std::unique_lock lock(producer_lock);
    arrived.wait_for(lock, std::chrono::milliseconds(100), [] {
      return head.load(std::memory_order_acquire) != tail.load(std::memory_order_relaxed);
    });
  }
  tail.store(tail.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  return key;
}

void keyboard_clear() {
  std::lock_guard lock(producer_lock);
  tail.store(head.load(std::memory_order_relaxed), std::memory_order_release);
}
