// The interrupt service routines: four dedicated entries, two kinds of shared
// entry for multi-port boards, the common receive path and the Ctrl-Break handler.
// They run on the interrupt thread with interrupts disabled.
#include "platform/machine/interrupts.h"
#include "platform/machine/io_bus.h"
#include "platform/machine/memory.h"
#include "serial/com_tables.h"
#include "serial/uart_registers.h"

namespace {

constexpr uint16_t SHARED_MASK_HIGH_OFFSET = 0x40;
constexpr uint8_t SHARED_SELECT_BITS = 0x07;

void send_end_of_interrupt() { io_out(PIC_COMMAND_PORT, PIC_EOI); }

// A shared board can name a port that is not one of ours or not open; such
// an interrupt only gets its end of interrupt.
void serve_shared_port(unsigned port) {
  if (port < com_driver.port_count && port < COM_PORT_SLOTS) {
    common_receive_handler(static_cast<uint8_t>(port));
  } else {
    send_end_of_interrupt();
  }
}

template <int Entry>
void dedicated_routine() {
  common_receive_handler(irq_handler_entries[Entry].served_port);
}

// Kind 1: a port-select register names the port.
void shared_select_routine() {
  const uint8_t select = io_in(com_driver.shared_status_port);
  serve_shared_port(com_driver.first_shared_port + (select & SHARED_SELECT_BITS));
}

// Kind 2: a 16-bit mask of ports wanting service; the lowest set bit is served.
void shared_mask_routine() {
  const uint16_t status = com_driver.shared_status_port;
  const uint8_t low = io_in(status);
  const uint8_t high = io_in(static_cast<uint16_t>(status + SHARED_MASK_HIGH_OFFSET));
  const uint16_t pending = static_cast<uint16_t>(high << 8 | low);
  for (unsigned bit = 0; bit < com_driver.port_count; ++bit) {
    if (pending & (1u << bit)) {
      serve_shared_port(com_driver.first_shared_port + bit);
      return;
    }
  }
  send_end_of_interrupt();
}

}  // namespace

const InterruptHandler COM_ENTRY_ROUTINES[COM_HANDLER_ENTRIES] = {
    dedicated_routine<0>, dedicated_routine<1>, dedicated_routine<2>,
    dedicated_routine<3>, shared_select_routine, shared_mask_routine,
};

void common_receive_handler(uint8_t port) {
  const ComPort& record = com_ports[port];
  RxQueue& queue = com_ports[port].rx_queue;
  if (!record.enabled || queue.uart_address == 0 || !rx_queue_has_buffer(queue)) {
    send_end_of_interrupt();
    return;
  }

  const uint16_t base = queue.uart_address;
  uint8_t* const buffer = real_address(queue.buffer_segment, 0);
  const uint16_t mask = queue.mask;
  uint16_t head = queue.head.load(std::memory_order_relaxed);
  uint16_t tail = queue.tail.load(std::memory_order_acquire);
  do {
    const uint8_t byte = io_in(base + UART_RBR);
    const uint16_t next = static_cast<uint16_t>((head + 1) & mask);
    if (next == tail) tail = queue.tail.load(std::memory_order_acquire);
    // A full queue drops the newest byte: storing it would make the queue read empty.
    if (next != tail) {
      buffer[head] = byte;
      head = next;
    }
  } while (io_in(base + UART_LSR) & LSR_DATA_READY);
  queue.head.store(head, std::memory_order_release);

  if (queue.high_mark != 0) {
    tail = queue.tail.load(std::memory_order_acquire);
    const uint16_t waiting = static_cast<uint16_t>((head + queue.size - tail) & mask);
    if (waiting >= queue.high_mark) {
      const uint8_t modem_control = io_in(base + UART_MCR);
      if (modem_control & MCR_RTS) io_out(base + UART_MCR, static_cast<uint8_t>(modem_control & ~MCR_RTS));
    }
    // While the far end holds CTS low, only the receive interrupt stays
    // enabled: sending is polled (com_put_char waits for CTS itself), and
    // this handler only empties RBR, so a transmit or modem interrupt would
    // never be cleared. com_open already left IER at IER_RX_DATA; the write
    // restates it each time rather than trusting that nothing changed it.
    if (!(io_in(base + UART_MSR) & MSR_CTS)) io_out(base + UART_IER, IER_RX_DATA);
  }
  send_end_of_interrupt();
}

void break_handler() { com_driver.break_flag.store(0xFF, std::memory_order_release); }
