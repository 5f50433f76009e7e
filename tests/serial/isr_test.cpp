// Interrupt service: emptying the UART, RTS flow control, the shared
// handlers of a multi-port board, and the end of interrupt on every path.
#include <algorithm>

#include "tests/support/multiport_board.h"
#include "serial_fixture.h"

namespace {

// IRQ n of the first PC interrupt controller uses vector 8 + n, so IRQ 4 is 0x0C and IRQ 5 is
// 0x0D.
constexpr uint8_t VECTOR_IRQ4 = 0x0C;
constexpr uint8_t VECTOR_IRQ5 = 0x0D;

// Counts the interrupts that reach the driver's routine on IRQ 4.
InterruptHandler counted_routine = nullptr;
// Reset by count_interrupts_on; counting_routine adds one per call.
int interrupts_taken = 0;
// Passes each interrupt on to the routine it replaced, so the driver still serves the UART while
// its interrupts are counted.
void counting_routine() {
  ++interrupts_taken;
  counted_routine();
}

// Must be called after the port is opened so that the saved routine is the driver's. Called
// earlier, the counter would chain to whatever was on the vector then.
void count_interrupts_on(uint8_t vector) {
  counted_routine = dos_get_vector(vector);
  interrupts_taken = 0;
  dos_set_vector(vector, counting_routine);
}

using ComInterruptService = SerialTest;

// com_set_fifo with 3 returns 1 before counting starts; on_rbr_read records the queue head at
// every RBR read.
TEST_F(ComInterruptService, OneInterruptEmptiesTheFifoAndStoresHeadOnce) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  open_ready(0);
  ASSERT_EQ(com_set_fifo(0, 3), 1);
  count_interrupts_on(VECTOR_IRQ4);
  com1.on_rbr_read = [](ProbedUart& probed) { probed.heads_seen.push_back(com_ports[0].rx_queue.head.load()); };

  const std::vector<uint8_t> bytes = pattern(UART_FIFO_BYTES, 5);
  test_uart_send(com1.com, bytes.data(), bytes.size());
  pc_settle();
  EXPECT_EQ(interrupts_taken, 1);
  // Every read of the full FIFO saw head 0: the head is stored only after the last byte is taken,
  // in a single interrupt.
  EXPECT_EQ(com1.heads_seen, std::vector<uint16_t>(UART_FIFO_BYTES, 0));
  EXPECT_EQ(com_ports[0].rx_queue.head.load(), UART_FIFO_BYTES);

  // Bytes below the trigger level come in on the character timeout.
  com1.heads_seen.clear();
  test_uart_send(com1.com, bytes.data(), 5);
  pc_settle();
  EXPECT_EQ(interrupts_taken, 2);
  EXPECT_EQ(com1.heads_seen, std::vector<uint16_t>(5, UART_FIFO_BYTES));
  // Both batches wait in the queue in order, and pic_in_service of 0 shows that the end of
  // interrupt was sent.
  EXPECT_EQ(com_rx_count(0), UART_FIFO_BYTES + 5);
  for (uint8_t byte : bytes) EXPECT_EQ(com_get_char(0, 0), byte);
  EXPECT_EQ(pic_in_service(), 0);
}

TEST_F(ComInterruptService, WithFlowControlTheHandlerLooksAtCts) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  open_ready(0);
  ASSERT_EQ(com_flow_control(0, 18), 32);
  // With CTS up the handler reads RBR, LSR and MSR only; with CTS down it adds one write of 0x01
  // to IER.
  const struct {
    uint8_t modem_inputs;
    std::vector<IoAccess> trace;
  } cases[] = {
      {MSR_CTS | MSR_DSR, {rd(UART_RBR, 'a'), rd(UART_LSR, 0x60), rd(UART_MSR, MSR_CTS | MSR_DSR)}},
      {MSR_DSR, {rd(UART_RBR, 'a'), rd(UART_LSR, 0x60), rd(UART_MSR, MSR_DSR), wr(UART_IER, 0x01)}},
  };
  for (const auto& c : cases) {
    test_uart_set_modem(com1.com, c.modem_inputs);
    uart_read(com1.uart, UART_MSR);  // clear the change bits
    com1.trace.clear();
    ASSERT_EQ(receive(com1, {'a'}), 1u);
    EXPECT_EQ(com1.trace, c.trace);
    ASSERT_EQ(com_get_char(0, 0), 'a');
  }
}

TEST_F(ComInterruptService, RtsDropsAtTheHighMarkAndRisesAtTheLowMark) {
  for (bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "FIFO" : "no FIFO");
    ProbedUart& com1 = add_uart(COM1_BASE, 4);
    open_ready(0, 4);  // 128 bytes: marks 32 and 96
    ASSERT_EQ(com_flow_control(0, 18), 32);
    if (fifo) {
      ASSERT_EQ(com_set_fifo(0, 3), 1);
    }
    const std::vector<uint8_t> sent = pattern(300, 11);

    // RTS drops at the high mark, but the count may end above it, so it is checked only to lie
    // within 96 to 127.
    const size_t delivered = receive(com1, sent);
    const int16_t waiting = com_rx_count(0);
    EXPECT_GE(waiting, 96);
    EXPECT_LE(waiting, 127);
    EXPECT_EQ(uart_read(com1.uart, UART_MCR) & MCR_RTS, 0);
    // Held back, nothing lost: every byte the line took is in the queue.
    EXPECT_EQ(delivered, static_cast<size_t>(waiting));

    std::vector<uint8_t> received;
    while (received.size() < sent.size()) {
      const int16_t before = com_rx_count(0);
      const int16_t byte = com_get_char(0, 0);
      // A negative result means the queue is empty. By then RTS must be up again and the line must
      // still hold unsent bytes, which pc_settle lets arrive.
      if (byte < 0) {
        // RTS is up again: the line delivers the rest.
        ASSERT_NE(uart_read(com1.uart, UART_MCR) & MCR_RTS, 0);
        ASSERT_GT(test_uart_unsent(com1.com), 0u);
        pc_settle();
        continue;
      }
      received.push_back(static_cast<uint8_t>(byte));
      const bool rts = uart_read(com1.uart, UART_MCR) & MCR_RTS;
      // Example with 100 waiting: gets 1 to 67 must leave RTS down, and each get made with 32 or
      // fewer waiting must leave it up. Get 68, made with 33 waiting, is not checked.
      if (before <= 32) {
        ASSERT_TRUE(rts) << "with " << before << " waiting";
      } else if (received.size() < static_cast<size_t>(waiting) - 32) {
        ASSERT_FALSE(rts) << "with " << before << " waiting";
      }
    }
    EXPECT_EQ(received, sent);
    // Resets the fixture so that the second pass starts with a fresh UART and driver.
    TearDown();
    SetUp();
  }
}

// A block take raises RTS exactly where single gets would: when its last
// byte is taken with the low mark or fewer waiting, or when it finds the
// queue empty.
TEST_F(ComInterruptService, ABlockTakeRaisesRtsWhereSingleGetsWould) {
  const struct {
    int16_t beyond_low_mark;  // the take leaves this many more than 32 waiting before its last byte
    bool raised;
  } cases[] = {{1, false}, {0, true}, {-5, true}, {-200, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.beyond_low_mark);
    ProbedUart& com1 = add_uart(COM1_BASE, 4);
    open_ready(0, 4);  // 128 bytes: marks 32 and 96
    ASSERT_EQ(com_flow_control(0, 18), 32);
    receive(com1, pattern(300, 2));
    ASSERT_EQ(uart_read(com1.uart, UART_MCR) & MCR_RTS, 0);
    const int16_t waiting = com_rx_count(0);
    // Single gets test before each byte: the last with waiting - take + 1.
    const int16_t take = static_cast<int16_t>(waiting + 1 - (32 + c.beyond_low_mark));
    // com_rx_take returns the number of bytes it took, never more than were waiting.
    EXPECT_EQ(com_rx_take(0, take), std::min(take, waiting));
    EXPECT_EQ((uart_read(com1.uart, UART_MCR) & MCR_RTS) != 0, c.raised);
    TearDown();
    SetUp();
  }
}

TEST_F(ComInterruptService, GetCharRaisesRtsEvenIfTheCallerDroppedIt) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  open_ready(0, 4);
  ASSERT_EQ(receive(com1, pattern(10)), 10u);
  // RTS is dropped by hand; with flow control off, the next get leaves it down.
  ASSERT_EQ(com_rts(0, 'C'), 0);
  ASSERT_EQ(com_get_char(0, 0), pattern(1)[0]);
  EXPECT_EQ(uart_read(com1.uart, UART_MCR) & MCR_RTS, 0) << "flow control is off";
  // Once flow control is on, a get raises RTS even though the caller dropped it.
  ASSERT_EQ(com_flow_control(0, 18), 32);
  ASSERT_EQ(com_get_char(0, 0), pattern(2)[1]);
  EXPECT_NE(uart_read(com1.uart, UART_MCR) & MCR_RTS, 0);
  // Also on an empty queue.
  ASSERT_EQ(com_rx_flush(0), 0);
  ASSERT_EQ(com_rts(0, 'C'), 0);
  EXPECT_EQ(com_get_char(0, 0), COM_TIMEOUT);
  EXPECT_NE(uart_read(com1.uart, UART_MCR) & MCR_RTS, 0);
}

TEST_F(ComInterruptService, FlushOfAHeldQueueRaisesRtsSoTheLineDeliversAgain) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  open_ready(0, 4);  // 128 bytes: marks 32 and 96
  ASSERT_EQ(com_flow_control(0, 18), 32);
  const std::vector<uint8_t> sent = pattern(300, 5);
  // sent[delivered] is the first byte the line held back.
  const size_t delivered = receive(com1, sent);
  ASSERT_EQ(uart_read(com1.uart, UART_MCR) & MCR_RTS, 0);

  ASSERT_EQ(com_rx_flush(0), 0);
  EXPECT_NE(uart_read(com1.uart, UART_MCR) & MCR_RTS, 0);
  pc_settle();
  // What the line held back arrives after the flush, in order.
  ASSERT_GT(com_rx_count(0), 0);
  // The first byte after the flush is exactly the one the line held back, so the flush loses none
  // of the bytes still on the line.
  EXPECT_EQ(com_get_char(0, 0), sent[delivered]);
}

TEST_F(ComInterruptService, FlushLeavesRtsAloneWithFlowControlOff) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  open_ready(0, 4);
  ASSERT_EQ(com_rts(0, 'C'), 0);
  ASSERT_EQ(com_rx_flush(0), 0);
  // With flow control off, the flush leaves RTS down where the caller put it.
  EXPECT_EQ(uart_read(com1.uart, UART_MCR) & MCR_RTS, 0);
}

// Kind 2 reads its status as two bytes, the high one at BOARD_STATUS + 0x40 (see force_status).
constexpr uint16_t BOARD_STATUS = 0x140;
constexpr uint16_t BOARD_BASES[] = {0x2A0, 0x2A8, 0x2B0, 0x2B8};
constexpr uint8_t BOARD_IRQ = 5;
// Board UART i is driver port 4 + i.
constexpr int16_t FIRST_BOARD_PORT = 4;

// Four board UARTs at ports 4-7 on IRQ 5, the driver set up for the kind.
class ComSharedInterrupt : public SerialTest {
 protected:
  void set_up_ports(int16_t kind) {
    // A failed ASSERT returns only from this helper, and the test goes on with whatever ports it
    // had set up.
    ASSERT_EQ(com_set_limits(8, FIRST_BOARD_PORT, BOARD_STATUS, kind), 0);
    for (int i = 0; i < 4; ++i) {
      const int16_t port = static_cast<int16_t>(FIRST_BOARD_PORT + i);
      board_uarts_.push_back(&add_uart(BOARD_BASES[i], BOARD_IRQ));
      ASSERT_EQ(com_set_address(port, static_cast<int16_t>(BOARD_BASES[i])), 0);
      ASSERT_EQ(com_set_irq(port, BOARD_IRQ), 0);
    }
  }

  void open_board_port(int i) {
    const int16_t port = static_cast<int16_t>(FIRST_BOARD_PORT + i);
    // Each port gets a separate buffer segment, 0x80 apart.
    ASSERT_EQ(com_set_rx_buffer(port, segment(static_cast<uint16_t>(i * 0x80)), 7), 0);
    ASSERT_GE(com_open(port, BAUD_115200), 0);
    ASSERT_EQ(com_rts(port, 'S'), 0);
  }

  // Also called inside the test loops, just before SetUp, to start each case afresh. It unmaps the
  // board and both status ports before the base fixture tears down.
  void TearDown() override {
    if (board_) multiport_board_unmap(board_);
    board_ = nullptr;
    io_unmap(&forced_status_, 1);
    io_unmap(&forced_status_high_, 1);
    board_uarts_.clear();
    SerialTest::TearDown();
  }

  // A status port that always reads the same value (both bytes of kind 2).
  void force_status(uint16_t value) {
    // The value is kept in a member so that the context pointer given to both devices stays valid
    // while they are mapped; writes to either port are ignored.
    forced_value_ = value;
    auto read_low = [](void* context, uint16_t) { return static_cast<uint8_t>(*static_cast<uint16_t*>(context)); };
    auto read_high = [](void* context, uint16_t) { return static_cast<uint8_t>(*static_cast<uint16_t*>(context) >> 8); };
    auto ignore = [](void*, uint16_t, uint8_t) {};
    forced_status_ = IoDevice{read_low, ignore, &forced_value_, BOARD_STATUS};
    forced_status_high_ = IoDevice{read_high, ignore, &forced_value_, BOARD_STATUS + 0x40};
    io_map(&forced_status_, 1);
    io_map(&forced_status_high_, 1);
  }

  MultiportBoard* board_ = nullptr;
  std::vector<ProbedUart*> board_uarts_;
  uint16_t forced_value_ = 0;
  IoDevice forced_status_{};
  IoDevice forced_status_high_{};
};

TEST_F(ComSharedInterrupt, BothKindsServeEveryBoardPortOnOneIrq) {
  for (int16_t kind : {int16_t{1}, int16_t{2}}) {
    SCOPED_TRACE(kind);
    set_up_ports(kind);
    Uart* uarts[4];
    for (int i = 0; i < 4; ++i) uarts[i] = board_uarts_[i]->uart;
    board_ = multiport_board_map(static_cast<MultiportKind>(kind), BOARD_STATUS, uarts, 4);
    // Kind 1 ports get the select entry and kind 2 ports the mask entry. All four share IRQ 5's
    // vector, its mask bit is cleared once, and the shared count reaches 4.
    const uint8_t entry = kind == 1 ? COM_SHARED_SELECT_ENTRY : COM_SHARED_MASK_ENTRY;
    const uint8_t mask_before = io_in(PIC_MASK_PORT);
    for (int i = 0; i < 4; ++i) {
      open_board_port(i);
      EXPECT_EQ(com_ports[FIRST_BOARD_PORT + i].handler_entry, entry);
    }
    EXPECT_EQ(dos_get_vector(VECTOR_IRQ5), COM_ENTRY_ROUTINES[entry]);
    EXPECT_EQ(io_in(PIC_MASK_PORT), mask_before & ~(1 << BOARD_IRQ));
    EXPECT_EQ(com_driver.shared_open_count, 4);

    // Bytes arrive on three UARTs at once; the line stays up until all are served.
    const std::vector<uint8_t> sent[4] = {pattern(400, 1), pattern(7, 2), {}, pattern(230, 3)};
    for (int i = 0; i < 4; ++i) test_uart_send(board_uarts_[i]->com, sent[i].data(), sent[i].size());
    pc_settle();
    // The end of interrupt was sent after all three UARTs were served.
    EXPECT_EQ(pic_in_service(), 0);
    for (int i = 0; i < 4; ++i) {
      const int16_t port = static_cast<int16_t>(FIRST_BOARD_PORT + i);
      std::vector<uint8_t> received;
      // Reads with no wait until the queue is empty.
      for (int16_t byte; (byte = com_get_char(port, 0)) >= 0;) received.push_back(static_cast<uint8_t>(byte));
      EXPECT_EQ(received, sent[i]) << port;
    }

    // The line is given back only when its last port closes.
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(com_close(static_cast<int16_t>(FIRST_BOARD_PORT + i)), 0);
      // Closing ports 4 to 6 leaves the vector and the in-use bit in place; only the fourth close
      // removes them and restores the PIC mask.
      EXPECT_EQ(dos_get_vector(VECTOR_IRQ5), i < 3 ? COM_ENTRY_ROUTINES[entry] : nullptr);
      EXPECT_EQ((com_driver.irq_in_use >> BOARD_IRQ) & 1, i < 3 ? 1 : 0);
    }
    EXPECT_EQ(io_in(PIC_MASK_PORT), mask_before);
    TearDown();
    SetUp();
  }
}

TEST_F(ComSharedInterrupt, ABoardPortCannotTakeAnotherIrq) {
  set_up_ports(1);
  // Port 1 is opened on IRQ 3 with its own routine, entry 0 on vector 0x0B.
  add_uart(COM2_BASE, 3);
  open_ready(1);  // dedicated, IRQ 3
  // The board's first port on the dedicated port's line: refused.
  ASSERT_EQ(com_set_irq(FIRST_BOARD_PORT, 3), 0);
  ASSERT_EQ(com_set_rx_buffer(FIRST_BOARD_PORT, segment(0x100), 7), 0);
  EXPECT_EQ(com_open(FIRST_BOARD_PORT, BAUD_115200), COM_ISR_IN_USE);
  EXPECT_EQ(dos_get_vector(0x0B), COM_ENTRY_ROUTINES[0]);
  // On its own line it opens; a second board port must then share that line.
  ASSERT_EQ(com_set_irq(FIRST_BOARD_PORT, BOARD_IRQ), 0);
  EXPECT_EQ(com_open(FIRST_BOARD_PORT, BAUD_115200), 0);
  // A second board port asks for IRQ 7 while the board already holds IRQ 5, and is refused. That
  // leaves one board port and the dedicated port open.
  ASSERT_EQ(com_set_irq(FIRST_BOARD_PORT + 1, 7), 0);
  ASSERT_EQ(com_set_rx_buffer(FIRST_BOARD_PORT + 1, segment(0x200), 7), 0);
  EXPECT_EQ(com_open(FIRST_BOARD_PORT + 1, BAUD_115200), COM_ISR_IN_USE);
  EXPECT_EQ(com_driver.shared_open_count, 1);
  EXPECT_EQ(com_driver.open_count, 2);
}

TEST_F(ComSharedInterrupt, EveryRoutineSendsTheEndOfInterruptAndServesOnlyOpenPorts) {
  struct Case {
    const char* name;
    int16_t kind;
    uint8_t entry;
    uint16_t status;
    int16_t served;  // the port whose byte is taken, or -1
  };
  // Kind 1 serves port 4 plus the status's low three bits: 0 and 0xF8 give port 4, 2 gives closed
  // port 6, and 7 gives port 11, past the 8 ports. Kind 2 serves the lowest set bit n as port 4 +
  // n: 0x0005 gives 4, 0x0004 gives 6, 0x0080 gives 11, and 0xFF00 names only ports 12 and up.
  const Case cases[] = {
      {"kind 1 names an open port", 1, COM_SHARED_SELECT_ENTRY, 0, 4},
      {"kind 1 names a closed port", 1, COM_SHARED_SELECT_ENTRY, 2, -1},
      {"kind 1 names a port past the count", 1, COM_SHARED_SELECT_ENTRY, 7, -1},
      {"kind 1 uses the low three bits", 1, COM_SHARED_SELECT_ENTRY, 0xF8, 4},
      {"kind 2 with no bit set", 2, COM_SHARED_MASK_ENTRY, 0, -1},
      {"kind 2 names an open port", 2, COM_SHARED_MASK_ENTRY, 0x0001, 4},
      {"kind 2 names a closed port", 2, COM_SHARED_MASK_ENTRY, 0x0004, -1},
      {"kind 2 serves the lowest bit", 2, COM_SHARED_MASK_ENTRY, 0x0005, 4},
      {"kind 2 with only bits past the count", 2, COM_SHARED_MASK_ENTRY, 0xFF00, -1},
      {"kind 2 bit past the last port", 2, COM_SHARED_MASK_ENTRY, 0x0080, -1},
      {"dedicated entry of a closed port", 1, 3, 0, -1},
      {"dedicated entry of an open port", 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_up_ports(c.kind);
    force_status(c.status);
    open_board_port(0);
    ProbedUart& com1 = add_uart(COM1_BASE, 4);
    open_ready(0);
    // Dedicated entry 3 is pointed at closed port 6, so calling it must serve nothing.
    irq_handler_entries[3].served_port = 6;
    // A byte waits in each of the UARTs of ports 4, 6 and 0.
    for (ProbedUart* probed : {board_uarts_[0], board_uarts_[2], &com1}) test_uart_wire(probed->com, 'w');
    // Any later access to port 6's UART would show up in this trace.
    board_uarts_[2]->trace.clear();  // port 6 is closed

    // Puts IRQ 4 in service for dedicated entries and IRQ 5 for shared ones; every routine must
    // end it, whether it served a port or not.
    pic_acknowledge(c.entry < COM_DEDICATED_ENTRIES ? 4 : BOARD_IRQ);
    COM_ENTRY_ROUTINES[c.entry]();
    EXPECT_EQ(pic_in_service(), 0);
    EXPECT_TRUE(board_uarts_[2]->trace.empty());
    // Only ports 0 and 4 are checked, and a served port holds exactly the one byte.
    for (int16_t port : {int16_t{0}, int16_t{4}}) {
      EXPECT_EQ(com_rx_count(port), port == c.served ? 1 : 0) << port;
    }
    TearDown();
    SetUp();
  }
}

}  // namespace
