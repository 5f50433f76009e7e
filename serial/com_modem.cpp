// Modem control lines, break signal, modem and line status, raw register
// reads and the loop-back self test.
#include "platform/machine/io_bus.h"
#include "serial/com_driver.h"
#include "serial/com_tables.h"
#include "serial/port_checks.h"
#include "serial/uart_registers.h"

namespace {

// Commands count by their low byte, lower case folded to capitals.
uint8_t fold_command(int16_t command) {
  const uint8_t letter = static_cast<uint8_t>(command & 0xFF);
  return letter >= 0x61 ? static_cast<uint8_t>(letter - 0x20) : letter;
}

// 'S' sets, 'C' clears, 'R' reads the MCR bit of a line; 'W' writes it alone.
// The handler clears RTS in the same register, hence the disabled interrupts.
int16_t line_command(int16_t port, int16_t command, uint8_t bit) {
  const int16_t check = check_open_port(port);
  if (check != COM_OK) return check;
  const uint16_t mcr = com_ports[port].uart_address + UART_MCR;
  InterruptsDisabled interrupts_off;
  switch (fold_command(command)) {
    case 'S': io_out(mcr, static_cast<uint8_t>(io_in(mcr) | bit)); return COM_OK;
    case 'C': io_out(mcr, static_cast<uint8_t>(io_in(mcr) & ~bit)); return COM_OK;
    case 'R': return static_cast<int16_t>(io_in(mcr) & bit);
    case 'W': io_out(mcr, bit); return COM_OK;
    default: return COM_BAD_LINE_CMD;
  }
}

int16_t modem_status(int16_t port, uint8_t mask) {
  const int16_t check = check_open_port(port);
  if (check != COM_OK) return check;
  return static_cast<int16_t>(io_in(com_ports[port].uart_address + UART_MSR) & mask);
}

}  // namespace

int16_t com_dtr(int16_t port, int16_t command) { return line_command(port, command, MCR_DTR); }

int16_t com_rts(int16_t port, int16_t command) { return line_command(port, command, MCR_RTS); }

int16_t com_break(int16_t port, int16_t command) {
  const int16_t check = check_open_port(port);
  if (check != COM_OK) return check;
  const uint16_t base = com_ports[port].uart_address;
  switch (fold_command(command)) {
    case 'A': io_out(base + UART_LCR, static_cast<uint8_t>(io_in(base + UART_LCR) | LCR_BREAK)); return COM_OK;
    case 'C': io_out(base + UART_LCR, static_cast<uint8_t>(io_in(base + UART_LCR) & ~LCR_BREAK)); return COM_OK;
    case 'D': return static_cast<int16_t>(io_in(base + UART_LSR) & LSR_BREAK);
    default: return COM_BAD_BREAK_CMD;
  }
}

int16_t com_cts(int16_t port) { return modem_status(port, MSR_CTS); }
int16_t com_dsr(int16_t port) { return modem_status(port, MSR_DSR); }
int16_t com_ri(int16_t port) { return modem_status(port, MSR_RI); }
int16_t com_dcd(int16_t port) { return modem_status(port, MSR_DCD); }

int16_t com_modem_status(int16_t port, int16_t mask) {
  return modem_status(port, static_cast<uint8_t>(mask & 0xFF));
}

int16_t com_line_status(int16_t port) {
  const int16_t check = check_open_port(port);
  if (check != COM_OK) return check;
  return io_in(com_ports[port].uart_address + UART_LSR);
}

int16_t com_read_register(int16_t port, int16_t uart_register) {
  const int16_t check = check_known_port(port);
  if (check != COM_OK) return check;
  const uint16_t base = com_ports[port].uart_address;
  // Ports 0-7 belong to the DMA controller, not to an undefined UART.
  if (base == 0) return COM_UART_UNDEFINED;
  return io_in(base + (uart_register & (UART_REGISTER_COUNT - 1)));
}

int16_t com_loop_back_test(int16_t port) {
  const int16_t check = check_open_port(port);
  if (check != COM_OK) return check;
  const uint16_t base = com_ports[port].uart_address;
  constexpr uint8_t LOOP_TEST_MCR = MCR_LOOP_BACK | MCR_OUT2 | MCR_RTS;
  // In loop-back RTS feeds CTS and OUT2 feeds DCD; DTR and OUT1 are off, so DSR and RI read clear.
  constexpr uint8_t LOOP_TEST_MSR = MSR_CTS | MSR_DCD;
  InterruptsDisabled interrupts_off;
  const uint8_t saved = io_in(base + UART_MCR);
  io_out(base + UART_MCR, LOOP_TEST_MCR);
  const bool passed = (io_in(base + UART_MSR) & 0xF0) == LOOP_TEST_MSR;
  // The port is put back as it was either way: left in loop-back it would
  // take nothing more from the line.
  io_out(base + UART_MCR, static_cast<uint8_t>(saved & 0x0F));
  return passed ? COM_OK : COM_LOOP_BACK_FAILED;
}
