/*
 * Implements an in-memory host line backend whose far end is the test. memory_line_send queues
 * bytes in to_uart, and the backend's receive callback moves into the UART only as many as its
 * receive room allows. Bytes the UART transmits are appended to from_uart, which
 * memory_line_take_received drains oldest first. The MemoryLine record is handed to
 * host_line_create as the backend's context and freed by memory_destroy; one mutex in it guards
 * both buffers, so test threads and the line can touch them concurrently.
 */
#include "tests/support/memory_line.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/base/host_time.h"
#include "platform/lines/host_line_backend.h"
#include "platform/machine/hardware_events.h"
#include "platform/machine/uart.h"

// One record per line, shared by the test and the line backend; each function here that touches
// to_uart or from_uart holds lock while doing so.
struct MemoryLine {
  std::mutex lock;
  std::deque<uint8_t> to_uart;
  std::vector<uint8_t> from_uart;
};

namespace {

MemoryLine& memory(void* line) { return *static_cast<MemoryLine*>(line); }

void memory_follow_uart(void*, Uart*, int64_t, int64_t*, LineLoss*) {}

// Moves at most the UART's current receive room, so a full FIFO leaves the rest queued for a later
// call; for example, room 16 with 40 bytes queued delivers 16 and leaves 24. Returns false when
// nothing moved.
bool memory_receive(void* record, Uart* uart, int64_t, int64_t*, LineLoss*) {
  MemoryLine& line = memory(record);
  uint8_t chunk[UART_FIFO_BYTES];
  size_t room = uart_rx_room(uart);
  std::lock_guard guard(line.lock);
  size_t n = std::min(room, line.to_uart.size());
  if (!n) return false;
  std::copy_n(line.to_uart.begin(), n, chunk);
  line.to_uart.erase(line.to_uart.begin(), line.to_uart.begin() + static_cast<long>(n));
  uart_rx_deliver(uart, chunk, n, host_now_ns());
  return true;
}

bool memory_transmit(void* record, Uart* uart, LineLoss*) {
  MemoryLine& line = memory(record);
  bool moved = false;
  uint8_t sent[256];
  // Drains the UART's transmit side in 256-byte pieces until uart_take_tx returns 0; the lock is
  // taken per piece and is not held across the calls into the UART.
  while (size_t n = uart_take_tx(uart, sent, sizeof sent)) {
    std::lock_guard guard(line.lock);
    line.from_uart.insert(line.from_uart.end(), sent, sent + n);
    moved = true;
  }
  return moved;
}

int memory_poll_fd(void*, Uart*, short*) { return -1; }

void memory_close(void*) {}

// Frees the record that memory_line_create allocated, after which the test's far_end pointer must
// no longer be used.
void memory_destroy(void* line) { delete &memory(line); }

const HostLineBackend MEMORY_LINE = {"", nullptr, memory_follow_uart, memory_receive, memory_transmit,
                                     memory_poll_fd, nullptr, memory_close, nullptr, memory_destroy};

}  // namespace

HostLine* memory_line_create(MemoryLine** far_end) {
  *far_end = new MemoryLine;
  return host_line_create(&MEMORY_LINE, *far_end);
}

void memory_line_send(MemoryLine* far_end, const void* bytes, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  {
    std::lock_guard guard(far_end->lock);
    far_end->to_uart.insert(far_end->to_uart.end(), p, p + count);
  }
  // Reports the state change only after the lock is released, so the line can take the new bytes
  // without waiting on this thread.
  hardware_state_changed();
}

size_t memory_line_unsent(MemoryLine* far_end) {
  std::lock_guard guard(far_end->lock);
  return far_end->to_uart.size();
}

size_t memory_line_take_received(MemoryLine* far_end, uint8_t* out, size_t max) {
  std::lock_guard guard(far_end->lock);
  // Takes the oldest bytes first and returns 0 when nothing was transmitted or max is 0.
  size_t n = std::min(max, far_end->from_uart.size());
  std::copy_n(far_end->from_uart.begin(), n, out);
  far_end->from_uart.erase(far_end->from_uart.begin(), far_end->from_uart.begin() + static_cast<long>(n));
  return n;
}
