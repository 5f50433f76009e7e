// Port checks, set-up calls, opening and closing, baud rate and FIFO.
#include <functional>

#include "serial_fixture.h"

namespace {

// Handlers that do nothing. Only their addresses matter: they are vector values that the driver
// must put back on close.
void sentinel_irq_handler() {}
void sentinel_break_handler() {}

// IRQ n uses vector 8 + n on the PC's first interrupt controller, so IRQ3 is 0x0B and IRQ4 is
// 0x0C.
constexpr uint8_t VECTOR_IRQ3 = 0x0B;
constexpr uint8_t VECTOR_IRQ4 = 0x0C;

// The state a call requires beyond a valid port number: Known needs only the number, Closed
// refuses an open port, and Open refuses a closed one.
enum class Check { Known, Closed, Open };

struct PortCall {
  const char* name;
  Check check;
  std::function<int16_t(int16_t)> call;
};

// Every per-port call with fixed arguments, each tagged with the state it requires, so the tests
// below can try each call on a port it must refuse.
std::vector<PortCall> port_calls() {
  return {
      {"com_set_line_format", Check::Known, [](int16_t p) { return com_set_line_format(p, 0, 0, 3); }},
      {"com_read_register", Check::Known, [](int16_t p) { return com_read_register(p, 5); }},
      {"com_set_address", Check::Closed, [](int16_t p) { return com_set_address(p, 0x3F8); }},
      {"com_set_irq", Check::Closed, [](int16_t p) { return com_set_irq(p, 4); }},
      {"com_set_rx_buffer", Check::Closed, [](int16_t p) { return com_set_rx_buffer(p, 0x2000, 9); }},
      {"com_open", Check::Closed, [](int16_t p) { return com_open(p, 9); }},
      {"com_close", Check::Open, [](int16_t p) { return com_close(p); }},
      {"com_set_baud", Check::Open, [](int16_t p) { return com_set_baud(p, 5); }},
      {"com_read_divisor", Check::Open, [](int16_t p) { return com_read_divisor(p); }},
      {"com_set_fifo", Check::Open, [](int16_t p) { return com_set_fifo(p, 3); }},
      {"com_rx_flush", Check::Open, [](int16_t p) { return com_rx_flush(p); }},
      {"com_rx_count", Check::Open, [](int16_t p) { return com_rx_count(p); }},
      {"com_get_char", Check::Open, [](int16_t p) { return com_get_char(p, 0); }},
      {"com_unget_char", Check::Open, [](int16_t p) { return com_unget_char(p, 'a'); }},
      {"com_put_char", Check::Open, [](int16_t p) { return com_put_char(p, 'a'); }},
      {"com_flow_control", Check::Open, [](int16_t p) { return com_flow_control(p, 18); }},
      {"com_dtr", Check::Open, [](int16_t p) { return com_dtr(p, 'S'); }},
      {"com_rts", Check::Open, [](int16_t p) { return com_rts(p, 'S'); }},
      {"com_break", Check::Open, [](int16_t p) { return com_break(p, 'A'); }},
      {"com_cts", Check::Open, [](int16_t p) { return com_cts(p); }},
      {"com_dsr", Check::Open, [](int16_t p) { return com_dsr(p); }},
      {"com_ri", Check::Open, [](int16_t p) { return com_ri(p); }},
      {"com_dcd", Check::Open, [](int16_t p) { return com_dcd(p); }},
      {"com_modem_status", Check::Open, [](int16_t p) { return com_modem_status(p, 0xFF); }},
      {"com_line_status", Check::Open, [](int16_t p) { return com_line_status(p); }},
      {"com_loop_back_test", Check::Open, [](int16_t p) { return com_loop_back_test(p); }},
  };
}

using ComPortChecks = SerialTest;

// After a reset there are 4 ports, so 4 is the first unknown one. 15 is a slot beyond the count,
// 16 is beyond the 16 the limits allow, and -1 and 0x7FFF test the sign and the top of the range.
// None of these calls may open a port.
TEST_F(ComPortChecks, UnknownPortsGiveNoSuchPortFromEveryCall) {
  for (const PortCall& c : port_calls()) {
    for (int16_t port : {int16_t{4}, int16_t{15}, int16_t{16}, int16_t{-1}, int16_t{0x7FFF}}) {
      EXPECT_EQ(c.call(port), COM_NO_SUCH_PORT) << c.name << " port " << port;
    }
  }
  EXPECT_EQ(com_driver.open_count, 0);
}

// Calls that need an open port must fail before any access to the UART, so the probe's trace stays
// empty.
TEST_F(ComPortChecks, CallsOnAClosedPortGiveNotEnabledAndTouchNothing) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  for (const PortCall& c : port_calls()) {
    if (c.check != Check::Open) continue;
    com1.trace.clear();
    EXPECT_EQ(c.call(0), COM_NOT_ENABLED) << c.name;
    EXPECT_TRUE(com1.trace.empty()) << c.name;
  }
}

// Set-up calls refused on an open port must leave the address, IRQ and buffer segment as
// open_ready set them, and com_open must not count the port twice.
TEST_F(ComPortChecks, SetUpCallsOnAnOpenPortGiveAlreadyEnabledAndChangeNothing) {
  add_uart(COM1_BASE, 4);
  open_ready(0);
  const uint16_t segment = com_ports[0].rx_queue.buffer_segment;
  for (const PortCall& c : port_calls()) {
    if (c.check != Check::Closed) continue;
    EXPECT_EQ(c.call(0), COM_ALREADY_ENABLED) << c.name;
  }
  EXPECT_EQ(com_ports[0].uart_address, COM1_BASE);
  EXPECT_EQ(com_ports[0].irq_line, 4);
  EXPECT_EQ(com_ports[0].rx_queue.buffer_segment, segment);
  EXPECT_EQ(com_driver.open_count, 1);
}

using ComSetLimits = SerialTest;

TEST_F(ComSetLimits, ChecksCountThenFirstSharedPort) {
  // A count above 16 or below 0 fails before anything changes.
  EXPECT_EQ(com_set_limits(17, 4, 0x150, 1), COM_NO_SUCH_PORT);
  EXPECT_EQ(com_driver.port_count, 4);
  EXPECT_EQ(com_set_limits(-1, 4, 0x150, 1), COM_NO_SUCH_PORT);
  EXPECT_EQ(com_driver.port_count, 4);

  // The second test fails with the new count already in force.
  EXPECT_EQ(com_set_limits(8, 9, 0x150, 1), COM_NO_SUCH_PORT);
  // The count of 8 is stored before the first shared port, 9, is checked and refused. The count
  // therefore changes, while the shared settings keep their reset values.
  EXPECT_EQ(com_driver.port_count, 8);
  EXPECT_EQ(com_driver.first_shared_port, 4);
  EXPECT_EQ(com_driver.shared_status_port, 0x140);
  EXPECT_EQ(com_driver.shared_entry, 0);

  // A first shared port equal to the count (16) leaves no shared ports and is accepted. Port 15
  // then exists.
  EXPECT_EQ(com_set_limits(16, 16, 0x2A0, 2), COM_OK);
  EXPECT_EQ(com_driver.port_count, 16);
  EXPECT_EQ(com_driver.first_shared_port, 16);
  EXPECT_EQ(com_driver.shared_status_port, 0x2A0);
  EXPECT_EQ(com_set_address(15, 0x100), 0);
}

TEST_F(ComSetLimits, SharedKindChoosesTheSharedEntry) {
  const struct {
    int16_t kind;
    uint8_t entry;
  } cases[] = {{0, 0}, {1, 4}, {2, 5}, {3, 0}, {5, 4}, {6, 5}, {-1, 0}};
  // The entry follows kind & 3: 1 gives 4, 2 gives 5, and 0 and 3 give 0. So 5, 6 and -1 act as 1,
  // 2 and 3.
  for (const auto& c : cases) {
    EXPECT_EQ(com_set_limits(8, 4, 0x140, c.kind), COM_OK);
    EXPECT_EQ(com_driver.shared_entry, c.entry) << "kind " << c.kind;
  }
}

// While any port is open, com_set_limits fails and changes nothing. After the close the same call
// succeeds.
TEST_F(ComSetLimits, RefusedWhilePortsAreOpen) {
  add_uart(COM1_BASE, 4);
  open_ready(0);
  EXPECT_EQ(com_set_limits(8, 2, 0x140, 1), COM_ALREADY_ENABLED);
  EXPECT_EQ(com_driver.port_count, 4);
  EXPECT_EQ(com_driver.first_shared_port, 4);
  ASSERT_EQ(com_close(0), 0);
  EXPECT_EQ(com_set_limits(8, 2, 0x140, 1), COM_OK);
}

using ComPortSetUp = SerialTest;

// Each call returns the address that was there before it. Port 3 starts at 0x2E8, and 0 is
// accepted as a new address.
TEST_F(ComPortSetUp, SetAddressReturnsThePreviousAddress) {
  EXPECT_EQ(com_set_address(0, 0x2F8), 0x3F8);
  EXPECT_EQ(com_set_address(0, 0x3E8), 0x2F8);
  EXPECT_EQ(com_set_address(3, 0), 0x2E8);
  EXPECT_EQ(com_ports[0].uart_address, 0x3E8);
  EXPECT_EQ(com_ports[3].uart_address, 0);
}

// After com_reset_tables, the first four slots hold the standard PC addresses and IRQs and the
// rest hold 0. Every slot has line control 0x03 (8N1), no handler entry and no buffer, and every
// slot is closed.
TEST_F(ComPortSetUp, InitialTables) {
  const uint16_t addresses[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  const uint8_t irqs[] = {4, 3, 4, 3};
  for (int port = 0; port < COM_PORT_SLOTS; ++port) {
    SCOPED_TRACE(port);
    EXPECT_EQ(com_ports[port].uart_address, port < 4 ? addresses[port] : 0);
    EXPECT_EQ(com_ports[port].irq_line, port < 4 ? irqs[port] : 0);
    EXPECT_EQ(com_ports[port].line_control, 0x03);
    EXPECT_EQ(com_ports[port].handler_entry, COM_NO_ENTRY);
    EXPECT_FALSE(com_ports[port].enabled);
    EXPECT_EQ(com_ports[port].rx_queue.buffer_segment, 0);
  }
  EXPECT_EQ(com_driver.port_count, 4);
  EXPECT_EQ(com_driver.first_shared_port, 4);
  EXPECT_EQ(com_driver.shared_status_port, 0x140);
  EXPECT_EQ(com_break_pressed(), 0);
}

TEST_F(ComPortSetUp, SetIrqAcceptsZeroToSeven) {
  const struct {
    int16_t irq;
    int16_t result;
  } cases[] = {{0, 0}, {7, 0}, {5, 0}, {8, COM_NO_SUCH_IRQ}, {-1, COM_NO_SUCH_IRQ}, {0x104, COM_NO_SUCH_IRQ}};
  // Port 1's IRQ is set back to 3 before each case, so a refused value can be seen to leave it
  // unchanged. 0x104 is refused even though its low byte is 4.
  for (const auto& c : cases) {
    com_ports[1].irq_line = 3;
    EXPECT_EQ(com_set_irq(1, c.irq), c.result) << c.irq;
    EXPECT_EQ(com_ports[1].irq_line, c.result == 0 ? c.irq : 3) << c.irq;
  }
}

TEST_F(ComPortSetUp, LineFormatChecksEachCodeAndWritesTheLcr) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  const struct {
    int16_t parity, stop, length, result;
    uint8_t line_control;
  } cases[] = {
      {0, 0, 3, 0, 0x03},  {3, 0, 2, 0, 0x1A}, {7, 1, 0, 0, 0x3C}, {1, 1, 1, 0, 0x0D},
      {8, 0, 3, COM_BAD_PARITY, 0x3C},        {0, 2, 3, COM_BAD_STOP_BITS, 0x3C},
      {0, 0, 4, COM_BAD_WORD_LENGTH, 0x3C},   {-1, 0, 3, COM_BAD_PARITY, 0x3C},
      {8, 2, 4, COM_BAD_PARITY, 0x3C},        {0, 2, 4, COM_BAD_STOP_BITS, 0x3C},
  };
  // The LCR is built from the codes: length in bits 0-1, stop in bit 2 and parity in bits 3-5. For
  // example, parity 3, stop 0 and length 2 give 0x18 | 0x02 = 0x1A. The checks run parity, then
  // stop, then length, so when several codes are bad the first is reported.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.parity << "," << c.stop << "," << c.length);
    // line_control is set to 0x3C first, so a failed call can be seen to leave it unchanged.
    com_ports[0].line_control = 0x3C;
    com1.trace.clear();
    EXPECT_EQ(com_set_line_format(0, c.parity, c.stop, c.length), c.result);
    EXPECT_EQ(com_ports[0].line_control, c.line_control);
    if (c.result == 0) {
      // On success the only access is a write of the new LCR, made even though the port is closed.
      EXPECT_EQ(com1.trace, std::vector<IoAccess>{wr(UART_LCR, c.line_control)});
      EXPECT_EQ(uart_read(com1.uart, UART_LCR), c.line_control);
    } else {
      EXPECT_TRUE(com1.trace.empty());
    }
  }
}

TEST_F(ComPortSetUp, AnUndefinedUartKeepsItsHandsOffPortsZeroToSeven) {
  // Something at ports 0-7 (the DMA controller on a PC) with a byte in it.
  ProbedUart& low = add_uart(0, 5);
  const uint8_t byte = 0x5A;
  test_uart_wire(low.com, byte, 0);
  low.trace.clear();
  // Address 0 marks the port's UART as undefined.
  ASSERT_EQ(com_set_address(2, 0), 0x3E8);
  // The format is still stored (parity 0x18, stop 0x04 and length 0x02 make 0x1E), because the
  // call needs only a known port. No write is made.
  EXPECT_EQ(com_set_line_format(2, 3, 1, 2), COM_OK);
  EXPECT_EQ(com_ports[2].line_control, 0x1E);
  // Reads and opens on an undefined UART fail with COM_UART_UNDEFINED and never touch ports 0 to
  // 7, as the empty trace below shows.
  EXPECT_EQ(com_read_register(2, 0), COM_UART_UNDEFINED);
  EXPECT_EQ(com_set_rx_buffer(2, segment(), 9), COM_OK);
  EXPECT_EQ(com_open(2, 9), COM_UART_UNDEFINED);
  EXPECT_TRUE(low.trace.empty());
  EXPECT_EQ(com_driver.open_count, 0);
}

TEST_F(ComPortSetUp, ReadRegisterWorksOnAClosedPortAndWrapsTheRegisterNumber) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  uart_write(com1.uart, UART_SCR, 0xA5);
  uart_write(com1.uart, UART_IER, 0x05);
  const struct {
    int16_t reg;
    uint8_t offset;
  } cases[] = {{7, 7}, {1, 1}, {9, 1}, {15, 7}, {-1, 7}};
  // The register number wraps to 0..7: 9 reads register 1, and 15 and -1 read register 7.
  for (const auto& c : cases) {
    com1.trace.clear();
    // uart_read goes straight to the model and bypasses the probe, so the trace holds only the
    // driver's single read of the wrapped offset.
    const int16_t expected = uart_read(com1.uart, c.offset);
    EXPECT_EQ(com_read_register(0, c.reg), expected) << c.reg;
    EXPECT_EQ(com1.trace, std::vector<IoAccess>{rd(c.offset, static_cast<uint8_t>(expected))}) << c.reg;
  }
}

using ComOpenClose = SerialTest;

TEST_F(ComOpenClose, OpenProgramsTheUartInOrder) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  ASSERT_EQ(com_set_rx_buffer(0, segment(), QUEUE_4096), 0);
  ASSERT_EQ(com_set_line_format(0, 3, 1, 2), 0);  // 7E2: LCR 0x1E
  com1.trace.clear();
  ASSERT_EQ(com_open(0, 5), 0);
  const std::vector<IoAccess>& t = com1.trace;
  // There are 17 accesses in a fixed order: the presence test (LCR written to 0 and read back),
  // the divisor latch turned on, the divisor high byte then low byte, the line format, receive
  // interrupts on, one read of each of registers 0 to 6, an MCR read followed by an MCR write, and
  // a final LSR read.
  ASSERT_EQ(t.size(), 17u);
  // Baud code 5 gives divisor 12, and 0x1E is the 7E2 format set above.
  const std::vector<IoAccess> start = {wr(UART_LCR, 0x00), rd(UART_LCR, 0x00), wr(UART_LCR, 0x80),
                                       wr(UART_DLM, 0x00), wr(UART_DLL, 12),    wr(UART_LCR, 0x1E),
                                       wr(UART_IER, 0x01)};
  EXPECT_EQ(std::vector<IoAccess>(t.begin(), t.begin() + 7), start);
  for (uint8_t offset = 0; offset <= 6; ++offset) {
    EXPECT_FALSE(t[7 + offset].write);
    EXPECT_EQ(t[7 + offset].offset, offset);
  }
  EXPECT_EQ(t[14], rd(UART_MCR, 0x00));
  // MCR was 0 and becomes 0x08, with OUT2 set alone.
  EXPECT_EQ(t[15], wr(UART_MCR, 0x08));
  EXPECT_EQ(t[16].offset, UART_LSR);
  EXPECT_EQ(com_read_divisor(0), 12);
  EXPECT_EQ(uart_read(com1.uart, UART_IER), 0x01);
}

TEST_F(ComOpenClose, EveryBaudCodeWritesItsDivisorHighByteFirst) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  // The divisors for codes 0 to 9 halve from 384 down to 3, then go to 2 and 1.
  const uint16_t divisors[] = {384, 192, 96, 48, 24, 12, 6, 3, 2, 1};
  for (int16_t code = 0; code <= 9; ++code) {
    SCOPED_TRACE(code);
    ASSERT_EQ(com_set_rx_buffer(0, segment(), QUEUE_4096), 0);
    com1.trace.clear();
    ASSERT_EQ(com_open(0, code), 0);
    ASSERT_GE(com1.trace.size(), 6u);
    EXPECT_EQ(com1.trace[2], wr(UART_LCR, 0x80));
    // The high byte goes out before the low one: for 384 (0x180) that is 1, then 0x80.
    EXPECT_EQ(com1.trace[3], wr(UART_DLM, divisors[code] >> 8));
    EXPECT_EQ(com1.trace[4], wr(UART_DLL, divisors[code] & 0xFF));
    // No format was set after the reset, so the reset value 0x03 is written back.
    EXPECT_EQ(com1.trace[5], wr(UART_LCR, 0x03));
    EXPECT_EQ(com_read_divisor(0), divisors[code]);
    EXPECT_EQ(com_driver.last_baud_code, code);
    uint32_t generation;
    // Besides the divisor read back through the driver, the model's own line settings must show
    // the same divisor.
    EXPECT_EQ(uart_line_settings(com1.uart, &generation).divisor, divisors[code]);
    // Closing takes the buffer away, so each round starts with com_set_rx_buffer before it opens
    // the port again.
    ASSERT_EQ(com_close(0), 0);
  }
}

TEST_F(ComOpenClose, MasksAndVectorsAreTakenAndGivenBack) {
  add_uart(COM1_BASE, 4);
  add_uart(COM2_BASE, 3);
  dos_set_vector(VECTOR_IRQ4, sentinel_irq_handler);
  dos_set_vector(VECTOR_CTRL_BREAK, sentinel_break_handler);
  const uint8_t mask_before = io_in(PIC_MASK_PORT);
  ASSERT_EQ(mask_before & 0x18, 0x18);  // the serial IRQs start masked

  open_ready(0);
  // Opening port 0 puts handler entry 0's routine on IRQ4's vector, installs the driver's
  // Ctrl-Break handler and clears IRQ4's mask bit, 0x10.
  EXPECT_EQ(dos_get_vector(VECTOR_IRQ4), COM_ENTRY_ROUTINES[0]);
  EXPECT_EQ(dos_get_vector(VECTOR_CTRL_BREAK), break_handler);
  EXPECT_EQ(io_in(PIC_MASK_PORT), mask_before & ~0x10);
  EXPECT_EQ(com_ports[0].handler_entry, 0);
  EXPECT_EQ(irq_handler_entries[0].served_port, 0);

  // segment(0x100) starts port 1's 128-byte queue 4096 bytes in, right after port 0's 4096-byte
  // queue.
  ASSERT_EQ(com_set_rx_buffer(1, segment(0x100), 4), 0);
  ASSERT_EQ(com_open(1, 9), 0);
  EXPECT_EQ(dos_get_vector(VECTOR_IRQ3), COM_ENTRY_ROUTINES[1]);
  EXPECT_EQ(io_in(PIC_MASK_PORT), mask_before & ~0x18);
  EXPECT_EQ(com_ports[1].handler_entry, 1);
  EXPECT_EQ(com_driver.open_count, 2);
  // irq_in_use collects the IRQ bits of the open ports: 0x10 | 0x08.
  EXPECT_EQ(com_driver.irq_in_use, 0x18);

  // Closing one of two ports leaves the Ctrl-Break handler in place.
  ASSERT_EQ(com_close(0), 0);
  // IRQ4's vector gets back the handler that was there before the open, and its mask bit is set
  // again.
  EXPECT_EQ(dos_get_vector(VECTOR_IRQ4), sentinel_irq_handler);
  EXPECT_EQ(dos_get_vector(VECTOR_CTRL_BREAK), break_handler);
  EXPECT_EQ(io_in(PIC_MASK_PORT), mask_before & ~0x08);
  EXPECT_EQ(com_driver.irq_in_use, 0x08);

  ASSERT_EQ(com_close(1), 0);
  // IRQ3 had no handler before, so its vector goes back to nullptr. The last close also restores
  // the Ctrl-Break vector and the whole mask.
  EXPECT_EQ(dos_get_vector(VECTOR_IRQ3), nullptr);
  EXPECT_EQ(dos_get_vector(VECTOR_CTRL_BREAK), sentinel_break_handler);
  EXPECT_EQ(io_in(PIC_MASK_PORT), mask_before);
  EXPECT_EQ(com_driver.open_count, 0);
  EXPECT_EQ(com_driver.irq_in_use, 0);
}

TEST_F(ComOpenClose, CloseQuietsTheUartAndTakesTheBufferAway) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  open_ready(0);
  // 0x0B is DTR, RTS and OUT2, as open_ready leaves them.
  EXPECT_EQ(uart_read(com1.uart, UART_MCR), 0x0B);
  ASSERT_EQ(com_close(0), 0);
  EXPECT_EQ(uart_read(com1.uart, UART_IER), 0x00);
  EXPECT_EQ(uart_read(com1.uart, UART_MCR), 0x00);
  EXPECT_EQ(com_ports[0].rx_queue.buffer_segment, 0);
  EXPECT_EQ(com_close(0), COM_NOT_ENABLED);
  // Close clears the buffer segment, so a reopen needs com_set_rx_buffer first.
  EXPECT_EQ(com_open(0, 9), COM_NO_BUFFER);
}

TEST_F(ComOpenClose, TwoDedicatedPortsOnOneIrqConflict) {
  add_uart(COM1_BASE, 4);
  add_uart(COM3_BASE, 4);
  open_ready(0);
  ASSERT_EQ(com_set_rx_buffer(2, segment(), 9), 0);
  // COM1 and COM3 both use IRQ4 and lie below the first shared port, so the second open is
  // refused. Port 0 keeps the vector and handler entry 0.
  EXPECT_EQ(com_open(2, 9), COM_ISR_IN_USE);
  EXPECT_FALSE(com_ports[2].enabled);
  EXPECT_EQ(com_driver.open_count, 1);
  EXPECT_EQ(dos_get_vector(VECTOR_IRQ4), COM_ENTRY_ROUTINES[0]);
  EXPECT_EQ(irq_handler_entries[0].served_port, 0);
}

TEST_F(ComOpenClose, AFifthDedicatedPortExceedsTheHandlerEntries) {
  // A count of 8 with 8 as the first shared port makes ports 0 to 7 dedicated.
  ASSERT_EQ(com_set_limits(8, 8, 0x140, 0), 0);
  const uint16_t bases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x2A0};
  const uint8_t irqs[] = {4, 3, 5, 6, 7};
  for (int16_t port = 0; port < 5; ++port) {
    add_uart(bases[port], irqs[port]);
    // Ports 0 to 3 return their reset address; port 4's address was 0.
    ASSERT_EQ(com_set_address(port, static_cast<int16_t>(bases[port])), port < 4 ? bases[port] : 0);
    ASSERT_EQ(com_set_irq(port, irqs[port]), 0);
    ASSERT_EQ(com_set_rx_buffer(port, segment(port * 0x100), 4), 0);
    // There are four handler entries, so the fifth dedicated port gets COM_ISR_LIMIT and IRQ7's
    // vector, 0x0F, stays empty.
    EXPECT_EQ(com_open(port, 9), port < 4 ? 0 : COM_ISR_LIMIT) << port;
    if (port < 4) {
      EXPECT_EQ(com_ports[port].handler_entry, port);
    }
  }
  EXPECT_FALSE(com_ports[4].enabled);
  EXPECT_EQ(com_driver.open_count, 4);
  EXPECT_EQ(dos_get_vector(0x0F), nullptr);
  // A freed entry is taken again.
  ASSERT_EQ(com_close(1), 0);
  ASSERT_EQ(com_set_rx_buffer(4, segment(0x400), 4), 0);
  EXPECT_EQ(com_open(4, 9), 0);
  EXPECT_EQ(com_ports[4].handler_entry, 1);
  EXPECT_EQ(dos_get_vector(0x0F), COM_ENTRY_ROUTINES[1]);
}

TEST_F(ComOpenClose, FailuresBeforeTheHardwareLeaveEverythingAsItWas) {
  add_uart(COM1_BASE, 4);
  dos_set_vector(VECTOR_IRQ4, sentinel_irq_handler);
  const uint8_t mask_before = io_in(PIC_MASK_PORT);
  const struct {
    const char* name;
    std::function<void()> prepare;
    int16_t baud;
    int16_t result;
  } cases[] = {
      {"no buffer", [this] {}, 9, COM_NO_BUFFER},
      {"buffer segment 0", [this] { com_set_rx_buffer(0, 0, 9); }, 9, COM_NO_BUFFER},
      {"bad size code", [this] { com_set_rx_buffer(0, segment(), 13); }, 9, COM_NO_BUFFER},
      {"address 0", [this] { com_set_rx_buffer(0, segment(), 9); com_set_address(0, 0); }, 9,
       COM_UART_UNDEFINED},
      {"no UART there",
       [this] { com_set_rx_buffer(0, segment(), 9); com_set_address(0, NOTHING_MAPPED); }, 9,
       COM_UART_MISSING},
      {"baud code 10", [this] { com_set_rx_buffer(0, segment(), 9); }, 10, COM_BAD_BAUD},
  };
  // Each case starts from reset tables, so nothing carries over from the case before. Every
  // failure here must come before any vector, mask bit or handler entry is taken.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    com_reset_tables();
    // In 'bad size code' the segment is recorded but no valid size is, so com_open still finds no
    // buffer. In 'no UART there' the port points at an empty slot that reads 0xFF, which fails the
    // presence test.
    c.prepare();
    EXPECT_EQ(com_open(0, c.baud), c.result);
    EXPECT_FALSE(com_ports[0].enabled);
    EXPECT_EQ(com_driver.open_count, 0);
    EXPECT_EQ(com_driver.irq_in_use, 0);
    EXPECT_FALSE(irq_handler_entries[0].in_use);
    // last_baud_code is stored as the low byte of the code even when the open fails, including in
    // the cases that fail before the baud is looked at.
    EXPECT_EQ(com_driver.last_baud_code, c.baud & 0xFF);
    EXPECT_EQ(dos_get_vector(VECTOR_IRQ4), sentinel_irq_handler);
    // The Ctrl-Break vector was empty before the open and must stay empty.
    EXPECT_EQ(dos_get_vector(VECTOR_CTRL_BREAK), nullptr);
    EXPECT_EQ(io_in(PIC_MASK_PORT), mask_before);
  }
}

TEST_F(ComOpenClose, ABadBaudCodeFailsAfterThePresenceTest) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  uart_write(com1.uart, UART_LCR, 0x1B);
  ASSERT_EQ(com_set_rx_buffer(0, segment(), 9), 0);
  com1.trace.clear();
  EXPECT_EQ(com_open(0, 10), COM_BAD_BAUD);
  // Only the presence test runs before the bad code is found: the LCR is written to 0 and read
  // back, so the 0x1B left there is lost.
  EXPECT_EQ(com1.trace, (std::vector<IoAccess>{wr(UART_LCR, 0x00), rd(UART_LCR, 0x00)}));
  EXPECT_EQ(uart_read(com1.uart, UART_LCR), 0x00);
  // The baud code counts by its low byte: 0x109 is 115200 baud.
  EXPECT_EQ(com_open(0, 0x109), 0);
  // Code 9 is divisor 1.
  EXPECT_EQ(com_read_divisor(0), 1);
}

TEST_F(ComOpenClose, KeepBaudOpensWithTheUartAsFound) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  // Someone left the UART at 2400 baud, 7E1, with a byte and a framing error waiting.
  uart_write(com1.uart, UART_LCR, 0x80);
  uart_write(com1.uart, UART_DLM, 0);
  uart_write(com1.uart, UART_DLL, 48);
  uart_write(com1.uart, UART_LCR, 0x1A);
  test_uart_wire(com1.com, 'k', LSR_FE);
  ASSERT_EQ(com_set_rx_buffer(0, segment(), 9), 0);
  com1.trace.clear();
  // COM_KEEP_BAUD writes neither the LCR nor the divisor. It returns LSR_FE, the error waiting in
  // the line status.
  EXPECT_EQ(com_open(0, COM_KEEP_BAUD), LSR_FE);
  for (const IoAccess& access : com1.trace) EXPECT_NE(access.offset, UART_LCR) << "the format was rewritten";
  // 48 and 0x1A are the divisor and format written into the UART above, still in place.
  EXPECT_EQ(com_read_divisor(0), 48);
  EXPECT_EQ(uart_read(com1.uart, UART_LCR), 0x1A);
  // The waiting byte was not read away: it reaches the queue through the interrupt.
  pc_settle();
  // com_open read only the line status, so 'k' stays in the UART until the handler moves it into
  // the queue.
  EXPECT_EQ(com_rx_count(0), 1);
  EXPECT_EQ(com_get_char(0, 0), 'k');
}

TEST_F(ComOpenClose, AnOrdinaryOpenDiscardsAStaleByte) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  test_uart_wire(com1.com, 'k', 0);
  open_ready(0);
  pc_settle();
  // Without the keep code, open reads each register 0 to 6, the receive buffer included, so the
  // stale byte is gone before any interrupt can queue it.
  EXPECT_EQ(com_rx_count(0), 0);
}

TEST_F(ComOpenClose, OpenKeepsDtrAndRtsAndSetsOut2Only) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  const struct {
    uint8_t before, after;
  } cases[] = {{0x00, 0x08}, {0x03, 0x0B}, {0x1F, 0x0B}, {0x14, 0x08}, {0x01, 0x09}};
  // Open keeps DTR (0x01) and RTS (0x02), sets OUT2 (0x08) and clears the other bits: 0x1F becomes
  // 0x0B and 0x14 becomes 0x08.
  for (const auto& c : cases) {
    uart_write(com1.uart, UART_MCR, c.before);
    ASSERT_EQ(com_set_rx_buffer(0, segment(), 9), 0);
    ASSERT_EQ(com_open(0, 9), 0);
    EXPECT_EQ(uart_read(com1.uart, UART_MCR), c.after) << int{c.before};
    ASSERT_EQ(com_close(0), 0);
  }
}

using ComBaudAndFifo = SerialTest;

TEST_F(ComBaudAndFifo, SetBaudReprogramsTheDivisorAndRewritesTheFormat) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  open_ready(0);
  // A break is set first, so each successful call can be seen to end it.
  ASSERT_EQ(com_break(0, 'A'), 0);
  const struct {
    int16_t code, result, divisor;
  } cases[] = {{0, 0, 384}, {5, 0, 12}, {8, 0, 2}, {10, COM_BAD_BAUD, 2}, {0xFF, COM_BAD_BAUD, 2}, {0x107, 0, 3}};
  // Codes count by their low byte, so 0x107 is code 7, divisor 3. Codes 10 and 0xFF are refused
  // with no UART access and leave the divisor at 2.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    com1.trace.clear();
    EXPECT_EQ(com_set_baud(0, c.code), c.result);
    if (c.result != 0) {
      EXPECT_TRUE(com1.trace.empty());
    }
    EXPECT_EQ(com_driver.last_baud_code, c.code & 0xFF);
    EXPECT_EQ(com_read_divisor(0), c.divisor);
    // A successful call also ends a break: the LCR is rewritten from line_control.
    EXPECT_EQ(uart_read(com1.uart, UART_LCR), c.result == 0 ? 0x03 : 0x43);
    if (c.result == 0) {
      // The break is set again for the next case.
      ASSERT_EQ(com_break(0, 'A'), 0);
    }
  }
}

TEST_F(ComBaudAndFifo, ReadDivisorPutsTheLineControlBack) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  open_ready(0);
  ASSERT_EQ(com_set_baud(0, 2), 0);
  ASSERT_EQ(com_break(0, 'A'), 0);
  com1.trace.clear();
  EXPECT_EQ(com_read_divisor(0), 96);
  // The driver reads the LCR, sets the latch bit (0x43 | 0x80 = 0xC3), reads DLM and then DLL, and
  // writes back the LCR it read. The break therefore survives: the value is 0x43, not
  // line_control's 0x03.
  EXPECT_EQ(com1.trace, (std::vector<IoAccess>{rd(UART_LCR, 0x43), wr(UART_LCR, 0xC3), rd(UART_DLM, 0),
                                               rd(UART_DLL, 96), wr(UART_LCR, 0x43)}));
}

TEST_F(ComBaudAndFifo, AFailedSetBaudWithKeepCodeLeavesTheModemLinesAtClose) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  open_ready(0);
  EXPECT_EQ(com_set_baud(0, 0xFF), COM_BAD_BAUD);
  ASSERT_EQ(com_close(0), 0);
  // After com_set_baud refuses 0xFF, the following close still clears IER but leaves MCR at 0x0B,
  // with DTR, RTS and OUT2 up.
  EXPECT_EQ(uart_read(com1.uart, UART_MCR), 0x0B);
  EXPECT_EQ(uart_read(com1.uart, UART_IER), 0x00);
}

TEST_F(ComBaudAndFifo, FifoReportsAWorking16550AOnly) {
  const struct {
    UartModel model;
    int16_t level;
    uint8_t fcr;
    int16_t result;
  } cases[] = {
      {UART_16550A, 3, 0xC1, 1},   {UART_16550A, 0, 0x01, 1}, {UART_16550A, 0x102, 0x81, 1},
      {UART_16550A, 0xFF, 0x00, 0}, {UART_16550A, 0x1FF, 0x00, 0}, {UART_16450, 3, 0xC1, 0},
      {UART_8250, 1, 0x41, 0},
  };
  // The level's low byte goes into FCR bits 6-7, with enable bit 0 set: 3 gives 0xC1, 0 gives 0x01
  // and 0x102 (level 2) gives 0x81. A low byte of 0xFF writes 0 and turns the FIFO off. The result
  // is 1 only when a 16550A has its FIFO on; the 16450 and 8250 get the same write but report 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.model} << " level " << c.level);
    ProbedUart& com1 = add_uart(COM1_BASE, 4, c.model);
    open_ready(0);
    com1.trace.clear();
    EXPECT_EQ(com_set_fifo(0, c.level), c.result);
    ASSERT_EQ(com1.trace.size(), 2u);
    EXPECT_EQ(com1.trace[0], wr(UART_FCR, c.fcr));
    // The result comes from this IIR read, the only access after the FCR write.
    EXPECT_EQ(com1.trace[1].offset, UART_IIR);
    ASSERT_EQ(com_close(0), 0);
    // Each case needs a UART of its own model at COM1, so the fixture is torn down and set up
    // again, which unmaps the last UART.
    TearDown();
    SetUp();
  }
}

}  // namespace
