// Register-level behaviour of the UART model, driven through its registers
// and its wire side with no interrupt thread.
#include <gtest/gtest.h>

#include <vector>

#include "platform/machine/uart.h"

namespace {

// make destroys any current UART before creating the new model, and SetUp starts each test with a
// 16550A.
struct UartFixture : ::testing::Test {
  Uart* u = nullptr;
  void make(UartModel model) {
    uart_destroy(u);
    u = uart_create(model);
  }
  void SetUp() override { make(UART_16550A); }
  void TearDown() override { uart_destroy(u); }

  uint8_t rd(uint8_t offset) { return uart_read(u, offset); }
  void wr(uint8_t offset, uint8_t value) { uart_write(u, offset, value); }
  // Every byte in the list goes onto the wire with the same error bits and time 0.
  void wire(std::initializer_list<uint8_t> bytes, uint8_t errors = 0) {
    for (uint8_t b : bytes) uart_rx_wire(u, b, errors, 0);
  }
  void wire_n(int n) {
    for (int i = 0; i < n; ++i) uart_rx_wire(u, static_cast<uint8_t>(i), 0, 0);
  }
  // The low four IIR bits are the identification, without the FIFO-enabled bits 6 and 7.
  uint8_t iir_id() { return rd(UART_IIR) & 0x0F; }
};

TEST_F(UartFixture, PowerOnStateIsQuiet) {
  EXPECT_EQ(rd(UART_IIR), IIR_NONE);
  // At power-on the transmitter is empty, so THRE and TEMT are set and nothing else is.
  EXPECT_EQ(rd(UART_LSR), LSR_THRE | LSR_TEMT);
  EXPECT_EQ(rd(UART_IER), 0);
  EXPECT_EQ(rd(UART_MCR), 0);
  EXPECT_FALSE(uart_interrupt_output(u));
}

// Each pending source alone, with its enable bit, gives its identification;
// the interrupt output follows only with OUT2 set.
TEST_F(UartFixture, IirIdentifiesEachSourceAlone) {
  // ier is the enable bit for the source, and make_pending creates its condition on a fresh UART.
  struct Case {
    const char* name;
    uint8_t ier;
    void (*make_pending)(UartFixture&);
    uint8_t expected;
  };
  const Case cases[] = {
      {"line status", 0x04, [](UartFixture& f) { f.wire({1}, LSR_FE); }, IIR_LINE_STATUS},
      {"received data", 0x01, [](UartFixture& f) { f.wire({1}); }, IIR_RX_DATA},
      {"transmitter empty", 0x02, [](UartFixture&) {}, IIR_THRE},
      {"modem status", 0x08, [](UartFixture& f) { uart_set_modem_inputs(f.u, MSR_CTS); }, IIR_MODEM},
      {"timeout", 0x01,
       [](UartFixture& f) {
         // Two bytes stay below trigger 14, so only the forced timeout can identify the source.
         f.wr(UART_FCR, 0xC1);  // FIFO on, trigger 14
         f.wire({1, 2});
         uart_expire_timeout(f.u);
       },
       IIR_RX_TIMEOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new UART per case, so no source from an earlier case is still pending.
    make(UART_16550A);
    c.make_pending(*this);
    EXPECT_EQ(iir_id(), IIR_NONE) << "pending without its enable bit";
    wr(UART_IER, c.ier);
    EXPECT_FALSE(uart_interrupt_output(u)) << "OUT2 clear gates the output";
    wr(UART_MCR, MCR_OUT2);
    EXPECT_TRUE(uart_interrupt_output(u));
    EXPECT_EQ(iir_id(), c.expected);
  }
}

// With every source pending, clearing the highest one at a time walks down
// the priority order.
TEST_F(UartFixture, IirPriorityOrder) {
  // Priority runs line status, then received data, then THRE, then modem status. Each read clears
  // the one on top.
  wr(UART_FCR, 0x01);  // FIFO on, trigger 1
  wr(UART_IER, 0x0F);
  wire({7}, LSR_PE);
  uart_set_modem_inputs(u, MSR_DSR);
  EXPECT_EQ(iir_id(), IIR_LINE_STATUS);
  // Reading the LSR clears the parity error and with it the line-status source.
  rd(UART_LSR);
  EXPECT_EQ(iir_id(), IIR_RX_DATA);
  EXPECT_EQ(rd(UART_RBR), 7);
  EXPECT_EQ(iir_id(), IIR_THRE);
  EXPECT_EQ(iir_id(), IIR_MODEM) << "reading IIR that reported THRE acknowledges it";
  EXPECT_EQ(rd(UART_MSR) & 0x0F, MSR_DDSR);
  EXPECT_EQ(iir_id(), IIR_NONE);
}

// THRE is pending at once because the transmitter starts empty. Reading the IIR acknowledges it,
// and writing THR followed by the byte leaving raises it again.
TEST_F(UartFixture, ThreInterruptReturnsAfterThrWriteAndIsClearedByWrite) {
  wr(UART_IER, 0x02);
  EXPECT_EQ(iir_id(), IIR_THRE);
  EXPECT_EQ(iir_id(), IIR_NONE);
  wr(UART_THR, 'x');
  EXPECT_EQ(iir_id(), IIR_THRE) << "THR empties again as the byte leaves";
  uint8_t out[4];
  EXPECT_EQ(uart_take_tx(u, out, 4), 1u);
  EXPECT_EQ(out[0], 'x');
}

TEST_F(UartFixture, FifoTriggerLevels) {
  const struct {
    uint8_t fcr;
    int level;
  } cases[] = {{0x01, 1}, {0x41, 4}, {0x81, 8}, {0xC1, 14}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    make(UART_16550A);
    // FCR bits 6 and 7 pick trigger levels 1, 4, 8 or 14. One byte short gives no interrupt, and
    // the byte that reaches the level gives one.
    wr(UART_FCR, c.fcr);
    wr(UART_IER, 0x01);
    wire_n(c.level - 1);
    EXPECT_EQ(rd(UART_IIR), IIR_FIFO_ON | IIR_NONE);
    wire_n(1);
    EXPECT_EQ(rd(UART_IIR), IIR_FIFO_ON | IIR_RX_DATA);
    // MCR is never written here, so RTS is low and room is 0 whatever the FIFO holds.
    EXPECT_EQ(uart_rx_room(u), 0u) << "RTS low: the host is held back";
  }
}

TEST_F(UartFixture, FifoHoldsSixteenBytesInOrderAndRoomFollowsRts) {
  // With RTS up, room is the number of free FIFO slots: 16 when empty, 0 when full.
  wr(UART_FCR, 0x01);
  wr(UART_MCR, MCR_RTS);
  EXPECT_EQ(uart_rx_room(u), 16u);
  std::vector<uint8_t> bytes(16);
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i);
  uart_rx_deliver(u, bytes.data(), bytes.size(), 0);
  EXPECT_EQ(uart_rx_room(u), 0u);
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(rd(UART_LSR) & LSR_DR);
    EXPECT_EQ(rd(UART_RBR), 0xA0 + i);
  }
  EXPECT_FALSE(rd(UART_LSR) & LSR_DR);
  EXPECT_EQ(uart_rx_room(u), 16u);
}

// Bytes delivered in pieces go round the FIFO's ring in order, and a slot
// that once held a byte with an error carries no error for its next byte.
TEST_F(UartFixture, DeliveredPiecesWrapAroundTheFifoWithoutOldErrors) {
  wr(UART_FCR, 0x01);
  wr(UART_MCR, MCR_RTS);
  // Sixteen errored bytes, each read back, put an error on every one of the 16 slots.
  for (uint8_t slot = 0; slot < 16; ++slot) wire({slot}, LSR_PE);  // every slot once with an error
  for (int i = 0; i < 16; ++i) rd(UART_RBR);
  ASSERT_FALSE(rd(UART_LSR) & LSR_DR);
  std::vector<uint8_t> sent;
  for (int i = 0; i < 30; ++i) sent.push_back(static_cast<uint8_t>(0x40 + i));
  std::vector<uint8_t> got;
  // Thirty bytes in pieces of 10 exceed 16 slots, so later pieces reuse slots that once held
  // errored bytes.
  for (size_t offset = 0; offset < sent.size(); offset += 10) {
    uart_rx_deliver(u, sent.data() + offset, 10, 0);
    while (got.size() < offset + 10) {
      const uint8_t status = rd(UART_LSR);
      ASSERT_EQ(status & (LSR_PE | LSR_FIFO_ERROR), 0) << "an old error came back at byte " << got.size();
      ASSERT_TRUE(status & LSR_DR);
      got.push_back(rd(UART_RBR));
    }
  }
  EXPECT_EQ(got, sent);
}

TEST_F(UartFixture, CharacterTimeoutAfterFourCharacterTimes) {
  wr(UART_LCR, 0x03);  // 8N1 at the power-on divisor
  wr(UART_FCR, 0xC1);
  wr(UART_IER, 0x01);
  uint32_t generation;
  // char_ns comes from the current divisor and LCR. At 9600 8N1 it would be 1041666 ns.
  int64_t char_ns = uart_char_time_ns(uart_line_settings(u, &generation));
  uart_rx_wire(u, 'a', 0, 1000);
  int64_t deadline = INT64_MAX;
  // One nanosecond before four character times after the byte's arrival at 1000, there is no
  // timeout, and the deadline is reported back.
  uart_check_timeout(u, 1000 + 4 * char_ns - 1, &deadline);
  EXPECT_EQ(iir_id(), IIR_NONE);
  EXPECT_EQ(deadline, 1000 + 4 * char_ns);
  uart_check_timeout(u, deadline, &deadline);
  EXPECT_EQ(iir_id(), IIR_RX_TIMEOUT);
  EXPECT_EQ(rd(UART_RBR), 'a');
  EXPECT_EQ(iir_id(), IIR_NONE) << "reading the FIFO ends the timeout";
}

TEST_F(UartFixture, NoTimeoutWithoutFifoOrWithEmptyFifo) {
  // With the FIFO off, the timeout never fires, whether the receiver is empty or holds a byte.
  wr(UART_IER, 0x01);
  uart_expire_timeout(u);
  EXPECT_EQ(iir_id(), IIR_NONE);
  wire({1});  // FIFO off: plain received data
  uart_expire_timeout(u);
  EXPECT_EQ(iir_id(), IIR_RX_DATA);
}

TEST_F(UartFixture, OverrunKeepsFifoAndLosesTheNewByte) {
  wr(UART_FCR, 0x01);
  // Sixteen bytes fill the FIFO, so 0xEE is dropped and only OE records it.
  wire_n(16);
  wire({0xEE});
  EXPECT_EQ(rd(UART_LSR) & (LSR_OE | LSR_DR), LSR_OE | LSR_DR);
  EXPECT_EQ(rd(UART_LSR) & LSR_OE, 0) << "OE clears on read";
  for (int i = 0; i < 16; ++i) EXPECT_EQ(rd(UART_RBR), i);
  EXPECT_FALSE(rd(UART_LSR) & LSR_DR);
}

TEST_F(UartFixture, OverrunWithoutFifoOverwritesHoldingRegister) {
  make(UART_16450);
  // With a single holding register, 2 replaces 1 and raises OE.
  wire({1, 2});
  EXPECT_EQ(rd(UART_LSR) & LSR_OE, LSR_OE);
  EXPECT_EQ(rd(UART_RBR), 2);
  EXPECT_FALSE(rd(UART_LSR) & LSR_DR);
}

// FE and BI describe the byte at the top of the FIFO. LSR_FIFO_ERROR is set while any errored byte
// is still inside it.
TEST_F(UartFixture, LineErrorsReportedWhenTheirByteReachesTheTop) {
  wr(UART_FCR, 0x01);
  wire({1});
  wire({2}, LSR_FE);
  wire({3}, LSR_BI);
  uint8_t lsr = rd(UART_LSR);
  EXPECT_EQ(lsr & (LSR_FE | LSR_BI), 0);
  EXPECT_TRUE(lsr & LSR_FIFO_ERROR);
  rd(UART_RBR);
  // Byte 1 has been read, so byte 2 with its FE is now on top.
  EXPECT_EQ(rd(UART_LSR) & (LSR_FE | LSR_BI), LSR_FE);
  EXPECT_EQ(rd(UART_LSR) & LSR_FE, 0) << "cleared by the read";
  rd(UART_RBR);
  EXPECT_EQ(rd(UART_LSR) & (LSR_FE | LSR_BI), LSR_BI);
  rd(UART_RBR);
  EXPECT_EQ(rd(UART_LSR) & LSR_FIFO_ERROR, 0);
}

TEST_F(UartFixture, MsrDeltasClearOnRead) {
  uart_set_modem_inputs(u, MSR_CTS | MSR_DSR | MSR_RI | MSR_DCD);
  // The upper nibble 0xF0 is CTS, DSR, RI and DCD. Raising all four sets every delta except TERI.
  EXPECT_EQ(rd(UART_MSR), 0xF0 | MSR_DCTS | MSR_DDSR | MSR_DDCD) << "RI reports its trailing edge only";
  EXPECT_EQ(rd(UART_MSR), 0xF0);
  uart_set_modem_inputs(u, 0);
  // Dropping all four sets every delta, and RI now reports its trailing edge as TERI.
  EXPECT_EQ(rd(UART_MSR), MSR_DCTS | MSR_DDSR | MSR_TERI | MSR_DDCD);
  EXPECT_EQ(rd(UART_MSR), 0);
}

// In loop-back, RTS feeds CTS, DTR feeds DSR, OUT1 feeds RI and OUT2 feeds DCD. MCR 0x0F drives
// all four, reading 0xF0.
TEST_F(UartFixture, LoopBackMapsOutputsToInputs) {
  const struct {
    uint8_t mcr;
    uint8_t msr_lines;
  } cases[] = {
      {MCR_LOOP, 0},
      {MCR_LOOP | MCR_RTS, MSR_CTS},
      {MCR_LOOP | MCR_DTR, MSR_DSR},
      {MCR_LOOP | MCR_OUT1, MSR_RI},
      {MCR_LOOP | MCR_OUT2, MSR_DCD},
      {MCR_LOOP | MCR_OUT2 | MCR_RTS, MSR_CTS | MSR_DCD},  // what a loop-back self test writes
      {MCR_LOOP | 0x0F, 0xF0},
  };
  uart_set_modem_inputs(u, MSR_DSR | MSR_RI);  // the far end must not show through
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mcr);
    wr(UART_MCR, c.mcr);
    EXPECT_EQ(rd(UART_MSR) & 0xF0, c.msr_lines);
  }
  wr(UART_MCR, 0);
  EXPECT_EQ(rd(UART_MSR) & 0xF0, MSR_DSR | MSR_RI) << "far end again after loop-back";
}

TEST_F(UartFixture, LoopBackRoutesThrToRbrAndCutsTheWire) {
  // In loop-back, THR goes straight to RBR, nothing is sent or taken from the host, and wire bytes
  // are dropped.
  wr(UART_MCR, MCR_LOOP | MCR_RTS | MCR_DTR);
  wr(UART_THR, 0x5A);
  EXPECT_TRUE(rd(UART_LSR) & LSR_DR);
  EXPECT_EQ(rd(UART_RBR), 0x5A);
  EXPECT_EQ(uart_tx_waiting(u), 0u) << "nothing goes out in loop-back";
  EXPECT_EQ(uart_rx_room(u), 0u) << "and nothing is taken from the host";
  uint32_t generation;
  EXPECT_EQ(uart_line_settings(u, &generation).outputs, 0) << "modem outputs inactive on the wire";
  wire({0x11});
  EXPECT_FALSE(rd(UART_LSR) & LSR_DR);
  wr(UART_IER, 0x01);
  wr(UART_MCR, MCR_LOOP | MCR_OUT2);
  wr(UART_THR, 1);
  // The received-data interrupt is identified, but the output onto the bus stays low.
  EXPECT_EQ(iir_id(), IIR_RX_DATA);
  EXPECT_FALSE(uart_interrupt_output(u)) << "no interrupt reaches the bus in loop-back";
}

TEST_F(UartFixture, DivisorLatchRoundTripAndHostSeesItOnlyWhenDlabClears) {
  uint32_t g0, g1, g2;
  uart_line_settings(u, &g0);
  // With DLAB set, offsets 0 and 1 are DLL and DLM. The host's settings and generation only change
  // once DLAB clears.
  wr(UART_LCR, LCR_DLAB);
  wr(UART_DLM, 0x01);
  wr(UART_DLL, 0x80);
  EXPECT_EQ(rd(UART_DLM), 0x01);
  EXPECT_EQ(rd(UART_DLL), 0x80);
  UartLineSettings mid = uart_line_settings(u, &g1);
  EXPECT_NE(mid.divisor, 0x180) << "intermediate divisors are not given to the host";
  wr(UART_LCR, 0x1B);  // 8 data, even parity, DLAB off
  UartLineSettings done = uart_line_settings(u, &g2);
  // A divisor of 0x180 is 384, so 115200 / 384 gives 300 baud. LCR 0x1B is 8 data bits with even
  // parity.
  EXPECT_EQ(done.divisor, 0x180);
  EXPECT_EQ(done.lcr, 0x1B);
  EXPECT_NE(g2, g0);
  EXPECT_NE(rd(UART_RBR), 0x80) << "with DLAB off offset 0 is RBR again";
  EXPECT_EQ(rd(UART_IER), 0);
}

// Character time is bits per frame * divisor * 1e9 / 115200. At 9600 8N1 that is 10 * 12 * 1e9 /
// 115200 = 1041666 ns. A stop of 1.5 bits is counted in half bits over 2 * 115200.
TEST_F(UartFixture, CharacterTimesFollowTheFrame) {
  const struct {
    uint16_t divisor;
    uint8_t lcr;
    int64_t ns;
  } cases[] = {
      {12, 0x03, 10LL * 12 * 1000000000 / 115200},  // 9600 8N1: 10 bits
      {1, 0x03, 10LL * 1000000000 / 115200},
      {12, 0x1F, 12LL * 12 * 1000000000 / 115200},  // 8E2: 12 bits
      {12, 0x04, 15LL * 12 * 1000000000 / (2 * 115200)},  // 5 data, 1.5 stop: 7.5 bits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(uart_char_time_ns(UartLineSettings{c.divisor, c.lcr, 0}), c.ns) << int(c.lcr);
  }
}

// The LCR read as a frame, as the host lines give it to a tty or a server.
TEST(UartFrame, EveryFieldOfTheLcr) {
  // stop_halves counts stop bits in halves: 2 is one, 3 is one and a half, and 4 is two. For
  // example, 0x45 gives 6 data bits, two stop bits and break on.
  const struct {
    uint8_t lcr;
    uint8_t data_bits;
    uint8_t stop_halves;
    UartParity parity;
    bool break_on;
  } cases[] = {
      {0x03, 8, 2, UART_PARITY_NONE, false},  {0x1F, 8, 4, UART_PARITY_EVEN, false},
      {0x0A, 7, 2, UART_PARITY_ODD, false},   {0x2B, 8, 2, UART_PARITY_MARK, false},
      {0x3B, 8, 2, UART_PARITY_SPACE, false}, {0x04, 5, 3, UART_PARITY_NONE, false},
      {0x45, 6, 4, UART_PARITY_NONE, true},
  };
  for (const auto& c : cases) {
    UartFrame frame = uart_frame(c.lcr);
    EXPECT_EQ(frame.data_bits, c.data_bits) << int(c.lcr);
    EXPECT_EQ(frame.stop_halves, c.stop_halves) << int(c.lcr);
    EXPECT_EQ(frame.parity, c.parity) << int(c.lcr);
    EXPECT_EQ(frame.break_on, c.break_on) << int(c.lcr);
  }
  EXPECT_EQ(uart_baud(1), 115200u);
  EXPECT_EQ(uart_baud(12), 9600u);
  // Divisor 0 counts as 65536, and 115200 / 65536 truncates to 1.
  EXPECT_EQ(uart_baud(0), 1u) << "divisor 0 counts as 65536";
}

TEST_F(UartFixture, ReportedLineErrorsShowInTheLsrWithTheirInterrupt) {
  wr(UART_IER, 0x04);
  // Only the error bits are taken: OE and BI show and raise the line-status interrupt, while the
  // passed DR sets nothing.
  uart_report_line_errors(u, LSR_OE | LSR_BI | LSR_DR | LSR_THRE);
  EXPECT_EQ(iir_id(), IIR_LINE_STATUS);
  uint8_t lsr = rd(UART_LSR);
  EXPECT_EQ(lsr & (LSR_OE | LSR_PE | LSR_FE | LSR_BI), LSR_OE | LSR_BI);
  EXPECT_EQ(lsr & LSR_DR, 0) << "no byte came with the report";
  EXPECT_EQ(rd(UART_LSR) & LSR_OE, 0) << "cleared by the read";
  EXPECT_EQ(iir_id(), IIR_NONE);
  wr(UART_MCR, MCR_LOOP);
  uart_report_line_errors(u, LSR_FE);
  // Loop-back drops reported errors just as it drops wire bytes.
  EXPECT_EQ(rd(UART_LSR) & LSR_FE, 0) << "loop-back cuts the wire off";
}

TEST_F(UartFixture, WhatOlderModelsLack) {
  const struct {
    UartModel model;
    bool scratch;
    bool fifo;
  } cases[] = {{UART_8250, false, false}, {UART_16450, true, false}, {UART_16550A, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    make(c.model);
    // The 8250 has no scratch register, the 16450 has no FIFO, and the 16550A has both. IIR bits 6
    // and 7 show the FIFO enabled.
    wr(UART_SCR, 0x5A);
    EXPECT_EQ(rd(UART_SCR) == 0x5A, c.scratch);
    wr(UART_FCR, 0xC1);
    EXPECT_EQ((rd(UART_IIR) & 0xC0) == 0xC0, c.fifo);
    wire({1, 2});
    // Without a FIFO, two wire bytes overrun the single holding register.
    EXPECT_EQ((rd(UART_LSR) & LSR_OE) != 0, !c.fifo) << "one holding register without a FIFO";
  }
}

TEST_F(UartFixture, FifoModeChangeEmptiesTheFifo) {
  wr(UART_FCR, 0x01);
  wire({1, 2, 3});
  // Changing FCR bit 0 empties the FIFO. Bit 1 (0x03) resets the receive FIFO while it stays on.
  wr(UART_FCR, 0x00);
  EXPECT_FALSE(rd(UART_LSR) & LSR_DR);
  EXPECT_EQ(rd(UART_IIR) & 0xC0, 0);
  wr(UART_FCR, 0x01);
  wire({4, 5});
  wr(UART_FCR, 0x03);  // receive FIFO reset
  EXPECT_FALSE(rd(UART_LSR) & LSR_DR);
}

TEST_F(UartFixture, TransmitBufferFullHoldsThre) {
  std::vector<uint8_t> out(UART_TX_BUFFER_BYTES);
  // Filling the transmit buffer clears both THRE and TEMT.
  for (size_t i = 0; i < UART_TX_BUFFER_BYTES; ++i) wr(UART_THR, static_cast<uint8_t>(i));
  EXPECT_EQ(rd(UART_LSR) & (LSR_THRE | LSR_TEMT), 0);
  EXPECT_EQ(uart_take_tx(u, out.data(), 10), 10u);
  // Taking 10 bytes frees room, so THRE is set again, but TEMT stays clear while bytes remain.
  // out[9] shows they left in order.
  EXPECT_EQ(rd(UART_LSR) & (LSR_THRE | LSR_TEMT), LSR_THRE);
  EXPECT_EQ(out[9], 9);
}

}  // namespace
