// Port set-up, opening and closing, baud rate and FIFO programming.
#include "platform/machine/interrupts.h"
#include "platform/machine/io_bus.h"
#include "serial/com_driver.h"
#include "serial/com_tables.h"
#include "serial/port_checks.h"
#include "serial/uart_registers.h"

namespace {

constexpr uint8_t HIGHEST_BAUD_CODE = 9;
// Divisor latch values for 300 .. 115200 baud (a 1.8432 MHz clock / 16).
constexpr uint16_t BAUD_DIVISORS[HIGHEST_BAUD_CODE + 1] = {384, 192, 96, 48, 24, 12, 6, 3, 2, 1};

constexpr uint8_t MAX_PORTS = COM_PORT_SLOTS;
constexpr uint8_t HIGHEST_IRQ = 7;
// Handler entry of each shared kind (taken modulo 4). Kind 3 has no handler
// of its own and serves like kind 0.
constexpr uint8_t SHARED_KIND_ENTRIES[4] = {0, COM_SHARED_SELECT_ENTRY, COM_SHARED_MASK_ENTRY, 0};

// Writes the divisor of a baud code with divisor latch access on. The caller
// has interrupts disabled and rewrites the LCR afterwards.
int16_t program_divisor(uint16_t base, uint8_t baud_code) {
  if (baud_code > HIGHEST_BAUD_CODE) return COM_BAD_BAUD;
  const uint16_t divisor = BAUD_DIVISORS[baud_code];
  io_out(base + UART_LCR, LCR_DIVISOR_LATCH);
  io_out(base + UART_DLM, static_cast<uint8_t>(divisor >> 8));
  io_out(base + UART_DLL, static_cast<uint8_t>(divisor & 0xFF));
  return COM_OK;
}

bool is_shared(int16_t port) { return port >= com_driver.first_shared_port; }

uint8_t irq_vector(const ComPort& port) { return static_cast<uint8_t>(VECTOR_IRQ_BASE + port.irq_line); }

uint8_t irq_bit(const ComPort& port) { return static_cast<uint8_t>(1u << port.irq_line); }

// A shared port may only join the line its board already holds, and the
// first one may not take over an IRQ that a dedicated port is using: either
// would leave a port whose interrupts nobody serves.
bool shared_irq_conflict(const ComPort& record) {
  if (com_driver.shared_open_count == 0) return (com_driver.irq_in_use & irq_bit(record)) != 0;
  for (int port = com_driver.first_shared_port; port < com_driver.port_count; ++port) {
    if (com_ports[port].enabled) return com_ports[port].irq_line != record.irq_line;
  }
  return false;
}

// A dedicated port takes the first free one of entries 0..3; a shared port
// the shared entry, whether in use or not.
int16_t choose_handler_entry(int16_t port) {
  if (is_shared(port)) return com_driver.shared_entry;
  for (uint8_t entry = 0; entry < COM_DEDICATED_ENTRIES; ++entry) {
    if (!irq_handler_entries[entry].in_use) return entry;
  }
  return COM_ISR_LIMIT;
}

void install_handlers(ComPort& port, IrqHandlerEntry& entry, uint8_t entry_number) {
  const bool first_open = com_driver.open_count == 1;
  entry.saved_vector = dos_get_vector(irq_vector(port));
  if (first_open) com_driver.saved_break_vector = dos_get_vector(VECTOR_CTRL_BREAK);
  dos_set_vector(irq_vector(port), COM_ENTRY_ROUTINES[entry_number]);
  if (first_open) dos_set_vector(VECTOR_CTRL_BREAK, break_handler);
  io_out(PIC_MASK_PORT, static_cast<uint8_t>(io_in(PIC_MASK_PORT) & ~irq_bit(port)));
}

void remove_handlers(ComPort& port, IrqHandlerEntry& entry) {
  com_driver.irq_in_use = static_cast<uint8_t>(com_driver.irq_in_use & ~irq_bit(port));
  io_out(PIC_MASK_PORT, static_cast<uint8_t>(io_in(PIC_MASK_PORT) | irq_bit(port)));
  dos_set_vector(irq_vector(port), entry.saved_vector);
}

}  // namespace

int16_t com_set_limits(int16_t port_count, int16_t first_shared_port, int16_t shared_status_port,
                       int16_t shared_kind) {
  if (static_cast<uint16_t>(port_count) > MAX_PORTS) return COM_NO_SUCH_PORT;
  // Changing the limits under open ports would turn a dedicated port into a
  // shared one (or back) between its open and its close.
  if (com_driver.open_count != 0) return COM_ALREADY_ENABLED;
  com_driver.port_count = static_cast<uint8_t>(port_count);
  if (static_cast<uint16_t>(first_shared_port) > com_driver.port_count) return COM_NO_SUCH_PORT;
  com_driver.first_shared_port = static_cast<uint8_t>(first_shared_port);
  com_driver.shared_status_port = static_cast<uint16_t>(shared_status_port);
  com_driver.shared_entry = SHARED_KIND_ENTRIES[shared_kind & 3];
  return COM_OK;
}

int16_t com_set_address(int16_t port, int16_t uart_address) {
  const int16_t check = check_closed_port(port);
  if (check != COM_OK) return check;
  const uint16_t previous = com_ports[port].uart_address;
  com_ports[port].uart_address = static_cast<uint16_t>(uart_address);
  return static_cast<int16_t>(previous);
}

int16_t com_set_irq(int16_t port, int16_t irq) {
  const int16_t check = check_closed_port(port);
  if (check != COM_OK) return check;
  if (static_cast<uint16_t>(irq) > HIGHEST_IRQ) return COM_NO_SUCH_IRQ;
  com_ports[port].irq_line = static_cast<uint8_t>(irq);
  return COM_OK;
}

int16_t com_set_line_format(int16_t port, int16_t parity, int16_t stop_bits, int16_t word_length) {
  const int16_t check = check_known_port(port);
  if (check != COM_OK) return check;
  if (parity & ~0x7) return COM_BAD_PARITY;
  if (stop_bits & ~0x1) return COM_BAD_STOP_BITS;
  if (word_length & ~0x3) return COM_BAD_WORD_LENGTH;
  ComPort& record = com_ports[port];
  record.line_control = static_cast<uint8_t>(parity * 8 + stop_bits * 4 + word_length);
  // Ports 0-7 belong to the DMA controller: an undefined UART only keeps the format.
  if (record.uart_address != 0) io_out(record.uart_address + UART_LCR, record.line_control);
  return COM_OK;
}

int16_t com_open(int16_t port, int16_t baud_code) {
  const uint8_t baud = static_cast<uint8_t>(baud_code & 0xFF);
  com_driver.last_baud_code = baud;
  InterruptsDisabled interrupts_off;
  const int16_t check = check_closed_port(port);
  if (check != COM_OK) return check;

  ComPort& record = com_ports[port];
  RxQueue& queue = record.rx_queue;
  const bool shared = is_shared(port);
  if (!shared && (com_driver.irq_in_use & irq_bit(record))) return COM_ISR_IN_USE;
  if (shared && shared_irq_conflict(record)) return COM_ISR_IN_USE;

  const int16_t entry_number = choose_handler_entry(port);
  if (entry_number < 0) return entry_number;
  IrqHandlerEntry& entry = irq_handler_entries[entry_number];
  record.handler_entry = static_cast<uint8_t>(entry_number);
  entry.served_port = static_cast<uint8_t>(port);

  queue.uart_address = record.uart_address;
  if (queue.uart_address == 0) return COM_UART_UNDEFINED;
  if (!rx_queue_has_buffer(queue)) return COM_NO_BUFFER;

  const uint16_t base = record.uart_address;
  if (baud != COM_KEEP_BAUD) {
    io_out(base + UART_LCR, 0x00);
    if (io_in(base + UART_LCR) != 0x00) return COM_UART_MISSING;
    const int16_t divisor = program_divisor(base, baud);
    if (divisor != COM_OK) return divisor;
    io_out(base + UART_LCR, record.line_control);
  }

  ++com_driver.open_count;
  bool first_on_line = true;
  if (shared) first_on_line = ++com_driver.shared_open_count == 1;
  if (first_on_line) install_handlers(record, entry, static_cast<uint8_t>(entry_number));

  io_out(base + UART_IER, IER_RX_DATA);
  if (baud != COM_KEEP_BAUD) {
    // Clears a stale received byte and pending line and modem status.
    for (uint16_t offset = UART_RBR; offset <= UART_MSR; ++offset) io_in(base + offset);
  }
  io_out(base + UART_MCR, static_cast<uint8_t>((io_in(base + UART_MCR) & (MCR_DTR | MCR_RTS)) | MCR_OUT2));

  com_driver.irq_in_use = static_cast<uint8_t>(com_driver.irq_in_use | irq_bit(record));
  entry.in_use = 1;
  record.enabled = 1;
  return static_cast<int16_t>(io_in(base + UART_LSR) & LSR_ERROR_BITS);
}

int16_t com_close(int16_t port) {
  InterruptsDisabled interrupts_off;
  const int16_t check = check_open_port(port);
  if (check != COM_OK) return check;

  ComPort& record = com_ports[port];
  IrqHandlerEntry& entry = irq_handler_entries[record.handler_entry];
  const uint16_t base = record.uart_address;
  record.enabled = 0;
  entry.in_use = 0;
  record.rx_queue.buffer_segment = 0;  // the memory is the caller's
  io_out(base + UART_IER, 0x00);
  if (com_driver.last_baud_code != COM_KEEP_BAUD) io_out(base + UART_MCR, 0x00);

  if (!is_shared(port) || --com_driver.shared_open_count == 0) remove_handlers(record, entry);
  if (--com_driver.open_count == 0) dos_set_vector(VECTOR_CTRL_BREAK, com_driver.saved_break_vector);
  return COM_OK;
}

int16_t com_set_baud(int16_t port, int16_t baud_code) {
  const uint8_t baud = static_cast<uint8_t>(baud_code & 0xFF);
  com_driver.last_baud_code = baud;
  const int16_t check = check_open_port(port);
  if (check != COM_OK) return check;
  const ComPort& record = com_ports[port];
  InterruptsDisabled interrupts_off;
  const int16_t divisor = program_divisor(record.uart_address, baud);
  if (divisor != COM_OK) return divisor;
  io_out(record.uart_address + UART_LCR, record.line_control);
  return COM_OK;
}

int16_t com_read_divisor(int16_t port) {
  const int16_t check = check_open_port(port);
  if (check != COM_OK) return check;
  const uint16_t base = com_ports[port].uart_address;
  InterruptsDisabled interrupts_off;
  const uint8_t line_control = io_in(base + UART_LCR);
  io_out(base + UART_LCR, static_cast<uint8_t>(line_control | LCR_DIVISOR_LATCH));
  const uint8_t high = io_in(base + UART_DLM);
  const uint8_t low = io_in(base + UART_DLL);
  io_out(base + UART_LCR, line_control);
  return static_cast<int16_t>(high * 256 + low);
}

int16_t com_set_fifo(int16_t port, int16_t level) {
  const int16_t check = check_open_port(port);
  if (check != COM_OK) return check;
  const uint16_t base = com_ports[port].uart_address;
  // Trigger level code 0..3 is 1, 4, 8 or 14 bytes; the FIFO reset bits stay clear.
  const uint8_t fifo_control = (level & 0xFF) == COM_FIFO_OFF ? 0x00 : static_cast<uint8_t>((level & 3) * 64 + 1);
  io_out(base + UART_FCR, fifo_control);
  return (io_in(base + UART_IIR) & IIR_FIFO_ACTIVE) == IIR_FIFO_ACTIVE ? 1 : 0;
}
