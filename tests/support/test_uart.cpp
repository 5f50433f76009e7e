/*
 * Builds a UART for tests on a memory line whose far end the test plays. Mapping creates the UART
 * and its line and attaches both to the interrupt thread. Unmapping undoes those steps in reverse
 * order. Sent bytes go through the far end, while test_uart_wire puts a byte on the wire directly,
 * stamped with the current host time. Taking transmitted bytes drains both the far end and
 * whatever still waits inside the UART.
 */
#include "tests/support/test_uart.h"

#include "platform/lines/host_line.h"
#include "tests/support/memory_line.h"
#include "platform/base/host_time.h"
#include "platform/cpu/interrupt_thread.h"

TestUart* test_uart_map(uint16_t base, uint8_t irq, UartModel model) {
  TestUart* com = new TestUart{uart_create(model), nullptr, nullptr};
  com->line = memory_line_create(&com->far_end);
  uart_map(com->uart, base, irq);
  irq_thread_attach(com->uart, com->line);
  return com;
}

void test_uart_unmap(TestUart* com) {
  if (!com) return;
  // Detached before the UART is unmapped and destroyed, so the interrupt thread is not left
  // holding it.
  irq_thread_detach(com->uart);
  uart_unmap(com->uart);
  uart_destroy(com->uart);
  host_line_close(com->line);
  delete com;
}

void test_uart_send(TestUart* com, const void* bytes, size_t count) { memory_line_send(com->far_end, bytes, count); }

void test_uart_send(TestUart* com, const std::string& bytes) { test_uart_send(com, bytes.data(), bytes.size()); }

void test_uart_wire(TestUart* com, uint8_t byte, uint8_t errors) {
  uart_rx_wire(com->uart, byte, errors, host_now_ns());
}

size_t test_uart_unsent(TestUart* com) { return memory_line_unsent(com->far_end); }

std::string test_uart_take_transmitted(TestUart* com) {
  // Bytes may still sit in the UART if the line has not been serviced.
  std::string out;
  uint8_t chunk[256];
  while (size_t n = memory_line_take_received(com->far_end, chunk, sizeof chunk)) out.append(chunk, chunk + n);
  while (size_t n = uart_take_tx(com->uart, chunk, sizeof chunk)) out.append(chunk, chunk + n);
  return out;
}

void test_uart_set_modem(TestUart* com, uint8_t lines) { uart_set_modem_inputs(com->uart, lines); }
