// Receive queues, reception with a time limit, push-back, polled
// transmission and RTS/CTS flow control.
#include "platform/bios/bios_clock.h"
#include "platform/machine/io_bus.h"
#include "platform/machine/memory.h"
#include "serial/com_driver.h"
#include "serial/com_tables.h"
#include "serial/port_checks.h"
#include "serial/uart_registers.h"

namespace {

constexpr uint16_t HIGHEST_SIZE_CODE = 12;  // 2^(12 + 3) = 32768 bytes
constexpr uint16_t SIZE_CODE_SHIFT = 3;
constexpr uint16_t PUSHED_BACK = 0x100;
constexpr uint16_t FLOW_MARK = 32;  // low mark, and the room left above the high mark
constexpr uint16_t SMALLEST_FLOW_QUEUE = 128;

// Where com_rx_peek shows a pushed-back byte.
uint8_t pushed_back_bytes[COM_PORT_SLOTS];

void raise_rts(uint16_t base) {
  // Only the read-and-write needs the handler kept out; RTS already up needs neither.
  if (io_in(base + UART_MCR) & MCR_RTS) return;
  InterruptsDisabled interrupts_off;
  const uint8_t modem_control = io_in(base + UART_MCR);
  if (!(modem_control & MCR_RTS)) io_out(base + UART_MCR, static_cast<uint8_t>(modem_control | MCR_RTS));
}

bool break_pressed() { return com_driver.break_flag.load(std::memory_order_acquire) != 0; }

}  // namespace

int16_t com_set_rx_buffer(int16_t port, int16_t segment, int16_t size_code) {
  const int16_t check = check_closed_port(port);
  if (check != COM_OK) return check;
  RxQueue& queue = com_ports[port].rx_queue;
  // The segment is recorded even when the size code is refused; the size,
  // mask and indices then stay as they were.
  queue.buffer_segment = static_cast<uint16_t>(segment);
  if (static_cast<uint16_t>(size_code) > HIGHEST_SIZE_CODE) return COM_BAD_BUFFER_SIZE;
  queue.size = static_cast<uint16_t>(1u << (size_code + SIZE_CODE_SHIFT));
  queue.mask = static_cast<uint16_t>(queue.size - 1);
  queue.head.store(0, std::memory_order_relaxed);
  queue.tail.store(0, std::memory_order_relaxed);
  return COM_OK;
}

int16_t com_set_tx_buffer(int16_t, int16_t, int16_t) { return COM_OK; }

int16_t com_rx_flush(int16_t port) {
  const int16_t check = check_open_port(port);
  if (check != COM_OK) return check;
  RxQueue& queue = com_ports[port].rx_queue;
  {
    InterruptsDisabled interrupts_off;
    queue.head.store(0, std::memory_order_release);
    queue.tail.store(0, std::memory_order_release);
  }
  // The handler drops RTS at the high mark and only a taken byte raises it
  // again; an emptied queue has none to take, so the flush raises it itself
  // or the sender would stay held for ever.
  if (queue.low_mark != 0) raise_rts(com_ports[port].uart_address);
  com_driver.break_flag.store(0, std::memory_order_release);
  return COM_OK;
}

int16_t com_rx_count(int16_t port) {
  const int16_t check = check_open_port(port);
  if (check != COM_OK) return check;
  return static_cast<int16_t>(rx_queue_count(com_ports[port].rx_queue));
}

int16_t com_get_char(int16_t port, int16_t limit_ticks) {
  const int16_t check = check_open_port(port);
  if (check != COM_OK) return check;
  ComPort& record = com_ports[port];
  if (record.pushed_back >= PUSHED_BACK) {
    const int16_t byte = static_cast<int16_t>(record.pushed_back & 0xFF);
    record.pushed_back = 0;
    return byte;
  }

  RxQueue& queue = record.rx_queue;
  int16_t limit = limit_ticks;
  for (;;) {
    if (queue.low_mark != 0 && rx_queue_count(queue) <= queue.low_mark) raise_rts(record.uart_address);
    const uint16_t tail = queue.tail.load(std::memory_order_relaxed);
    if (queue.head.load(std::memory_order_acquire) != tail) {
      const uint8_t byte = real_address(queue.buffer_segment, tail)[0];
      queue.tail.store(static_cast<uint16_t>((tail + 1) & queue.mask), std::memory_order_release);
      return byte;
    }
    if (break_pressed() || limit <= 0) return COM_TIMEOUT;
    --limit;
    bios_wait_tick();
  }
}

int16_t com_rx_peek(int16_t port, const uint8_t** bytes) {
  const int16_t check = check_open_port(port);
  if (check != COM_OK) return check;
  ComPort& record = com_ports[port];
  if (record.pushed_back >= PUSHED_BACK) {
    pushed_back_bytes[port] = static_cast<uint8_t>(record.pushed_back & 0xFF);
    *bytes = &pushed_back_bytes[port];
    return 1;
  }
  const RxQueue& queue = record.rx_queue;
  const uint16_t tail = queue.tail.load(std::memory_order_relaxed);
  const uint16_t head = queue.head.load(std::memory_order_acquire);
  *bytes = real_address(queue.buffer_segment, tail);
  // Up to the head, or up to the end of the buffer when the head has wrapped.
  return static_cast<int16_t>(head >= tail ? head - tail : queue.size - tail);
}

int16_t com_rx_take(int16_t port, int16_t count) {
  const int16_t check = check_open_port(port);
  if (check != COM_OK) return check;
  if (count <= 0) return 0;
  ComPort& record = com_ports[port];
  int16_t taken = 0;
  if (record.pushed_back >= PUSHED_BACK) {
    record.pushed_back = 0;  // as com_get_char: no queue, no RTS
    if (++taken == count) return taken;
  }
  RxQueue& queue = record.rx_queue;
  const uint16_t asked = static_cast<uint16_t>(count - taken);
  const uint16_t waiting = rx_queue_count(queue);
  const uint16_t from_queue = asked < waiting ? asked : waiting;
  const uint16_t tail = queue.tail.load(std::memory_order_relaxed);
  queue.tail.store(static_cast<uint16_t>((tail + from_queue) & queue.mask), std::memory_order_release);
  // com_get_char tests RTS before every byte, the last time with
  // waiting - from_queue + 1 bytes waiting (or with none, for a call that
  // found the queue empty). RTS goes up after the tail has moved, so the
  // handler cannot meanwhile see the old count at the high mark and drop it.
  const uint16_t fewest = from_queue < asked ? 0 : static_cast<uint16_t>(waiting - from_queue + 1);
  if (queue.low_mark != 0 && fewest <= queue.low_mark) raise_rts(record.uart_address);
  return static_cast<int16_t>(taken + from_queue);
}

int16_t com_unget_char(int16_t port, int16_t byte) {
  const int16_t check = check_open_port(port);
  if (check != COM_OK) return check;
  com_ports[port].pushed_back = static_cast<uint16_t>(PUSHED_BACK + (byte & 0xFF));
  return COM_OK;
}

int16_t com_put_char(int16_t port, int16_t byte) {
  const int16_t check = check_open_port(port);
  if (check != COM_OK) return check;
  const ComPort& record = com_ports[port];
  const uint16_t base = record.uart_address;
  if (record.rx_queue.low_mark != 0) {
    int16_t limit = record.cts_timeout;
    while (!(io_in(base + UART_MSR) & MSR_CTS)) {
      if (break_pressed() || limit <= 0) return COM_TIMEOUT;
      --limit;
      bios_wait_tick();
    }
  }
  while (!(io_in(base + UART_LSR) & LSR_THR_EMPTY)) {
  }
  io_out(base + UART_THR, static_cast<uint8_t>(byte & 0xFF));
  return COM_OK;
}

int16_t com_flow_control(int16_t port, int16_t cts_limit_ticks) {
  const int16_t check = check_open_port(port);
  if (check != COM_OK) return check;
  ComPort& record = com_ports[port];
  RxQueue& queue = record.rx_queue;
  record.cts_timeout = cts_limit_ticks;
  if (cts_limit_ticks == COM_FLOW_OFF) {
    InterruptsDisabled interrupts_off;  // the handler reads the marks
    queue.low_mark = 0;
    queue.high_mark = 0;
    return COM_OK;
  }
  if (queue.size < SMALLEST_FLOW_QUEUE) return COM_BAD_BUFFER_SIZE;
  InterruptsDisabled interrupts_off;
  queue.low_mark = FLOW_MARK;
  queue.high_mark = static_cast<uint16_t>(queue.size - FLOW_MARK);
  return FLOW_MARK;
}

int16_t com_break_pressed() { return com_driver.break_flag.load(std::memory_order_acquire); }

int16_t com_delay(int16_t ticks) {
  // 0 stands for 65536 ticks.
  uint32_t count = static_cast<uint16_t>(ticks);
  if (count == 0) count = 0x10000;
  for (uint32_t i = 0; i < count; ++i) bios_wait_tick();
  return COM_OK;
}
