#pragma once
// A UART on a memory line, for tests: map it at any address and IRQ, play
// the far end (send bytes, set the modem lines), and read what it sent.
//
//   TestUart* com = test_uart_map(0x3F8, 4);
//   test_uart_set_modem(com, MSR_CTS | MSR_DSR | MSR_DCD);
//   ... open the port with the driver ...
//   test_uart_send(com, "hello", 5);
//   pc_settle();             // bytes flow, handlers run (by hand, or on
//                            // the interrupt thread after irq_thread_start)
//   test_uart_unmap(com);
//
// Sent bytes are taken by the UART only while its RTS is high and its FIFO
// has room, like a far end that honours flow control; test_uart_wire puts a
// byte on the wire regardless (overrun when the FIFO is full). See
// interrupt_thread.h for when bytes move and handlers run, and bios_clock.h
// for the test clock.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/machine/uart.h"

struct HostLine;
struct MemoryLine;

struct TestUart {
  Uart* uart;
  HostLine* line;
  MemoryLine* far_end;
};

TestUart* test_uart_map(uint16_t base, uint8_t irq, UartModel model = UART_16550A);
// Removes the UART from the bus and frees it. Call with the interrupt thread
// stopped or with interrupts disabled, so that no handler is using it.
void test_uart_unmap(TestUart* com);

void test_uart_send(TestUart* com, const void* bytes, size_t count);
void test_uart_send(TestUart* com, const std::string& bytes);
void test_uart_wire(TestUart* com, uint8_t byte, uint8_t errors = 0);
// Bytes sent and not yet taken by the UART.
size_t test_uart_unsent(TestUart* com);
// Everything the UART transmitted since the last call.
std::string test_uart_take_transmitted(TestUart* com);
// The far end's modem lines: MSR_CTS | MSR_DSR | MSR_RI | MSR_DCD.
void test_uart_set_modem(TestUart* com, uint8_t lines);
