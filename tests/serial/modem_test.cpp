// Modem control lines, break, modem and line status, loop-back self test.
#include "serial_fixture.h"

namespace {

using ComModemLines = SerialTest;

TEST_F(ComModemLines, LineCommandsSetClearReadAndWrite) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  open_ready(0);
  // The MCR before and after each call: S sets the line's bit and C clears it. R returns the bit's
  // value (1 for DTR, 2 for RTS) or 0. W replaces the whole MCR with just that bit, e.g. 0x0E
  // becomes 0x01. Letters work in either case, and only the command's low byte counts, so 0x153
  // acts as 'S'.
  struct Case {
    int16_t (*call)(int16_t, int16_t);
    int16_t command;
    uint8_t mcr_before, mcr_after;
    int16_t result;
  };
  const Case cases[] = {
      {com_dtr, 'S', 0x08, 0x09, 0},   {com_dtr, 's', 0x0A, 0x0B, 0},  {com_dtr, 'C', 0x0B, 0x0A, 0},
      {com_dtr, 'c', 0x09, 0x08, 0},   {com_dtr, 'R', 0x0B, 0x0B, 1},  {com_dtr, 'r', 0x0A, 0x0A, 0},
      {com_dtr, 'W', 0x0E, 0x01, 0},   {com_dtr, 'w', 0x0A, 0x01, 0},  {com_dtr, 'X', 0x0A, 0x0A, COM_BAD_LINE_CMD},
      {com_dtr, 'x', 0x0A, 0x0A, COM_BAD_LINE_CMD}, {com_dtr, 0x153, 0x08, 0x09, 0},
      {com_rts, 'S', 0x09, 0x0B, 0},   {com_rts, 'C', 0x0B, 0x09, 0},  {com_rts, 'R', 0x0B, 0x0B, 2},
      {com_rts, 'R', 0x09, 0x09, 0},   {com_rts, 'W', 0x09, 0x02, 0},  {com_rts, 'A', 0x09, 0x09, COM_BAD_LINE_CMD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.call == com_dtr ? "dtr " : "rts ") << static_cast<char>(c.command & 0xFF));
    uart_write(com1.uart, UART_MCR, c.mcr_before);
    EXPECT_EQ(c.call(0, c.command), c.result);
    EXPECT_EQ(uart_read(com1.uart, UART_MCR), c.mcr_after);
  }
}

TEST_F(ComModemLines, WriteCommandSwitchesOut2OffSoNoInterruptArrives) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  open_ready(0);
  // W leaves the MCR at 0x01, with DTR alone set, so OUT2 is off and the UART's interrupt does not
  // reach the driver.
  ASSERT_EQ(com_dtr(0, 'W'), 0);
  test_uart_wire(com1.com, 'n', 0);
  pc_settle();
  EXPECT_EQ(com_rx_count(0), 0);
  // S sets only DTR, so OUT2 stays off and the byte keeps waiting.
  ASSERT_EQ(com_dtr(0, 'S'), 0);
  EXPECT_EQ(com_rx_count(0), 0);
  // OUT2 back on: the waiting byte's interrupt gets through.
  uart_write(com1.uart, UART_MCR, 0x0B);
  pc_settle();
  EXPECT_EQ(com_get_char(0, 0), 'n');
}

TEST_F(ComModemLines, BreakSendsAndDetects) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  open_ready(0);
  // A and C set and clear 0x40 in the LCR, in either case; any other letter returns
  // COM_BAD_BREAK_CMD and leaves the LCR alone.
  const struct {
    int16_t command;
    uint8_t lcr_after;
    int16_t result;
  } cases[] = {{'A', 0x43, 0}, {'a', 0x43, 0}, {'C', 0x03, 0}, {'A', 0x43, 0}, {'c', 0x03, 0},
               {'B', 0x03, COM_BAD_BREAK_CMD}, {'S', 0x03, COM_BAD_BREAK_CMD}};
  for (const auto& c : cases) {
    EXPECT_EQ(com_break(0, c.command), c.result) << static_cast<char>(c.command);
    EXPECT_EQ(uart_read(com1.uart, UART_LCR), c.lcr_after) << static_cast<char>(c.command);
  }
  // 'D' reports a break that came in once: reading the LSR clears the bit.
  EXPECT_EQ(com_break(0, 'D'), 0);
  test_uart_wire(com1.com, 0, LSR_BI);
  // 'd' returns 16 for the break that came in.
  EXPECT_EQ(com_break(0, 'd'), 16);
  EXPECT_EQ(com_break(0, 'D'), 0);
}

TEST_F(ComModemLines, StatusCallsReadTheirMsrBits) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  open_ready(0);
  // Each call returns the value of its MSR bit (16, 32, 64 or 128) or 0. com_modem_status returns
  // the MSR masked, and 0x1F0 acts like 0xF0, so only the mask's low byte counts.
  const struct {
    uint8_t lines;
    int16_t cts, dsr, ri, dcd;
  } cases[] = {
      {0, 0, 0, 0, 0},
      {MSR_CTS, 16, 0, 0, 0},
      {MSR_DSR | MSR_DCD, 0, 32, 0, 128},
      {MSR_RI, 0, 0, 64, 0},
      {MSR_CTS | MSR_DSR | MSR_RI | MSR_DCD, 16, 32, 64, 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.lines});
    test_uart_set_modem(com1.com, c.lines);
    EXPECT_EQ(com_cts(0), c.cts);
    EXPECT_EQ(com_dsr(0), c.dsr);
    EXPECT_EQ(com_ri(0), c.ri);
    EXPECT_EQ(com_dcd(0), c.dcd);
    EXPECT_EQ(com_modem_status(0, 0xF0), c.lines);
    EXPECT_EQ(com_modem_status(0, 0x1F0), c.lines);
  }
  // The change bits show through the mask once, then the read has cleared them.
  test_uart_set_modem(com1.com, 0);
  // After all four lines drop, every change bit is set; RI's shows its trailing edge.
  EXPECT_EQ(com_modem_status(0, 0x0F), MSR_DCTS | MSR_DDSR | MSR_TERI | MSR_DDCD);
  EXPECT_EQ(com_modem_status(0, 0x0F), 0);
  test_uart_set_modem(com1.com, MSR_CTS);
  // Raising CTS alone sets only DCTS.
  EXPECT_EQ(com_modem_status(0, 0x0F), MSR_DCTS);
  EXPECT_EQ(com_modem_status(0, 0x0F), 0);
}

TEST_F(ComModemLines, LineStatusIsTheLsrAsRead) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  open_ready(0);
  ASSERT_EQ(com_dtr(0, 'W'), 0);  // OUT2 off: the byte stays in the UART
  EXPECT_EQ(com_line_status(0), LSR_THRE | LSR_TEMT);
  test_uart_wire(com1.com, 'e', LSR_FE);
  // The first read shows the framing error. On the next read it is gone while DR stays, because
  // the byte is still in the UART.
  EXPECT_EQ(com_line_status(0), LSR_THRE | LSR_TEMT | LSR_FE | LSR_DR);
  EXPECT_EQ(com_line_status(0), LSR_THRE | LSR_TEMT | LSR_DR);
}

using ComLoopBack = SerialTest;

TEST_F(ComLoopBack, PassesOnAWorkingUartAndPutsTheLinesBack) {
  // Runs the loop-back check on three UART models, each opened afresh.
  for (UartModel model : {UART_8250, UART_16450, UART_16550A}) {
    SCOPED_TRACE(int{model});
    ProbedUart& com1 = add_uart(COM1_BASE, 4, model);
    open_ready(0);
    for (uint8_t mcr : {uint8_t{0x0B}, uint8_t{0x08}, uint8_t{0x09}, uint8_t{0x0F}}) {
      uart_write(com1.uart, UART_MCR, mcr);
      com1.trace.clear();
      EXPECT_EQ(com_loop_back_test(0), 0) << int{mcr};
      // The test's second access writes 0x1A to the MCR, and afterwards the MCR holds its old
      // value again.
      EXPECT_EQ(com1.trace.at(1), wr(UART_MCR, 0x1A));
      EXPECT_EQ(uart_read(com1.uart, UART_MCR), mcr);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(ComLoopBack, FailsWhereTheModemInputsDoNotFollowAndRestoresTheLines) {
  // Nothing answers at this address: every register reads 0xFF. Opening with
  // the UART kept as found skips the presence test.
  ProbedUart& nothing = add_probe(NOTHING_MAPPED);
  ASSERT_EQ(com_set_address(0, NOTHING_MAPPED), COM1_BASE);
  ASSERT_EQ(com_set_rx_buffer(0, segment(), QUEUE_4096), 0);
  ASSERT_GE(com_open(0, COM_KEEP_BAUD), 0);
  nothing.trace.clear();
  EXPECT_EQ(com_loop_back_test(0), COM_LOOP_BACK_FAILED);
  // The MSR read of 0xFF fails the test. The lines are then restored from the MCR read at the
  // start, low four bits only, so 0xFF goes back as 0x0F.
  EXPECT_EQ(nothing.trace, (std::vector<IoAccess>{rd(UART_MCR, 0xFF), wr(UART_MCR, 0x1A), rd(UART_MSR, 0xFF),
                                                  wr(UART_MCR, 0x0F)}));
}

}  // namespace
