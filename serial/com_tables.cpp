/*
 * Defines the driver's tables and sets them to their initial values: slots 0 to 3 get the
 * addresses and IRQ lines from STANDARD_ADDRESSES and STANDARD_IRQS, slots 4 to 15 get zero, and
 * every handler entry is freed. The reset runs once during static initialisation and again on each
 * call to com_reset_tables. The two queue helpers read a port's receive queue. One checks that its
 * buffer lies inside conventional memory, and the other counts the waiting bytes from the main
 * program's side.
 */
#include "serial/com_tables.h"

#include "platform/machine/memory.h"

ComDriver com_driver;
ComPort com_ports[COM_PORT_SLOTS];
IrqHandlerEntry irq_handler_entries[COM_HANDLER_ENTRIES];

namespace {

constexpr uint8_t STANDARD_PORTS = 4;
constexpr uint16_t STANDARD_ADDRESSES[STANDARD_PORTS] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr uint8_t STANDARD_IRQS[STANDARD_PORTS] = {4, 3, 4, 3};
constexpr uint8_t LINE_CONTROL_8N1 = 0x03;

void reset_queue(RxQueue& queue) {
  queue.buffer_segment = 0;
  queue.tail.store(0, std::memory_order_relaxed);
  queue.head.store(0, std::memory_order_relaxed);
  queue.size = 0;
  queue.mask = 0;
  queue.uart_address = 0;
  queue.low_mark = 0;
  queue.high_mark = 0;
}

// The tables start out as a freshly loaded program has them.
[[maybe_unused]] const bool tables_initialised = (com_reset_tables(), true);

}  // namespace

void com_reset_tables() {
  com_driver.port_count = STANDARD_PORTS;
  com_driver.first_shared_port = STANDARD_PORTS;
  com_driver.shared_status_port = 0x140;
  com_driver.shared_entry = 0;
  com_driver.break_flag.store(0);
  com_driver.open_count = 0;
  com_driver.shared_open_count = 0;
  com_driver.saved_break_vector = nullptr;
  com_driver.irq_in_use = 0;
  com_driver.last_baud_code = 0;

  for (int i = 0; i < COM_PORT_SLOTS; ++i) {
    ComPort& port = com_ports[i];
    const bool standard = i < STANDARD_PORTS;
    port.enabled = 0;
    port.line_control = LINE_CONTROL_8N1;
    port.irq_line = standard ? STANDARD_IRQS[i] : 0;
    // COM_NO_ENTRY marks a port with no handler entry assigned, so no entry index is taken at
    // reset.
    port.handler_entry = COM_NO_ENTRY;
    port.cts_timeout = 0;
    port.pushed_back = 0;
    // Slots 4 to 15 get address 0 and IRQ 0, so both must be set before such a port can be used.
    port.uart_address = standard ? STANDARD_ADDRESSES[i] : 0;
    reset_queue(port.rx_queue);
  }

  for (IrqHandlerEntry& entry : irq_handler_entries) {
    entry.served_port = 0;
    entry.saved_vector = nullptr;
    entry.in_use = 0;
  }
}

bool rx_queue_has_buffer(const RxQueue& queue) {
  if (queue.buffer_segment == 0 || queue.size == 0) return false;
  // A segment counts 16 bytes: segment 0x9000 with size 8192 ends at 0x90000 + 0x2000 = 0x92000.
  // Even the largest segment and size fit in 32 bits, so the sum cannot wrap.
  const uint32_t end = uint32_t{queue.buffer_segment} * 16u + queue.size;
  return end <= CONVENTIONAL_MEMORY_BYTES;
}

uint16_t rx_queue_count(const RxQueue& queue) {
  const uint16_t head = queue.head.load(std::memory_order_acquire);
  const uint16_t tail = queue.tail.load(std::memory_order_relaxed);
  // Adding size before subtracting keeps the result right when head has wrapped below tail: size
  // 16, mask 15, head 2, tail 14 gives (2 + 16 - 14) & 15 = 4. Head is loaded with acquire so the
  // bytes the handler stored before advancing it are visible.
  return static_cast<uint16_t>((head + queue.size - tail) & queue.mask);
}
