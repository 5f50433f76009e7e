// Receive buffers, taking bytes out, push-back, polled transmission, flow
// control and Ctrl-Break.
#include <algorithm>
#include <iterator>

#include "platform/machine/memory.h"
#include "serial_fixture.h"

namespace {

using ComRxBuffer = SerialTest;

// Size code n gives a queue of 8 << n bytes with a mask one less, so the codes 0 to 12 run from 8
// to 32768 bytes. The segment is stored as given, here 0x2345, with no port open and no UART
// mapped.
TEST_F(ComRxBuffer, SizeCodesArePowersOfTwo) {
  for (int16_t code = 0; code <= 12; ++code) {
    EXPECT_EQ(com_set_rx_buffer(0, 0x2345, code), COM_OK) << code;
    // Worked values: code 4 gives 128 bytes and mask 127, code 9 gives 4096 and mask 4095, and
    // code 12 gives 32768 and mask 32767.
    EXPECT_EQ(com_ports[0].rx_queue.size, 8u << code) << code;
    EXPECT_EQ(com_ports[0].rx_queue.mask, (8u << code) - 1) << code;
    EXPECT_EQ(com_ports[0].rx_queue.buffer_segment, 0x2345) << code;
  }
  // The loop ends on code 12, so the queue is left at 8 << 12 = 32768 bytes.
  EXPECT_EQ(com_ports[0].rx_queue.size, 32768);
}

// A size code above 12 (as an unsigned number) fails with -10 after the
// segment is recorded; size, mask, head and tail stay as they were.
TEST_F(ComRxBuffer, ABadSizeCodeRecordsTheSegmentAndLeavesTheRestAsItWas) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  open_ready(0, QUEUE_4096);
  ASSERT_EQ(receive(com1, pattern(3000)), 3000u);
  // Taking 1000 of the 3000 bytes moves the tail to 1000 while the head stays at 3000. Both
  // indices then differ from their reset values, so any reset by the failing call below would
  // show.
  for (int i = 0; i < 1000; ++i) ASSERT_GE(com_get_char(0, 0), 0);
  ASSERT_EQ(com_close(0), 0);  // the indices stay at 1000 and 3000
  const RxQueue& queue = com_ports[0].rx_queue;
  // -1 is 0xFFFF as an unsigned number. 0x100 has a low byte of 0, a valid code, so its refusal
  // shows that the whole value is compared and not just its low byte.
  for (int16_t code : {int16_t{13}, int16_t{-1}, int16_t{0x100}}) {
    EXPECT_EQ(com_set_rx_buffer(0, 0x1234, code), COM_BAD_BUFFER_SIZE) << code;
    EXPECT_EQ(queue.buffer_segment, 0x1234) << code;
    EXPECT_EQ(queue.size, 4096) << code;
    EXPECT_EQ(queue.mask, 4095) << code;
    EXPECT_EQ(queue.tail.load(), 1000) << code;
    EXPECT_EQ(queue.head.load(), 3000) << code;
  }
}

// com_set_rx_buffer takes any segment; the check that the whole queue lies below 640 KB (segment
// 0xA000) is made by com_open, which refuses with COM_NO_BUFFER.
TEST_F(ComRxBuffer, ABufferOutsideConventionalMemoryIsRefused) {
  add_uart(COM1_BASE, 4);
  // Code 0 is only 8 bytes, but starting at 0xA000 it already lies wholly outside conventional
  // memory.
  ASSERT_EQ(com_set_rx_buffer(0, static_cast<int16_t>(0xA000), 0), COM_OK);
  EXPECT_EQ(com_open(0, 9), COM_NO_BUFFER);
  // Code 11 is 16384 bytes, 0x400 paragraphs, so a queue starting at 0x9C01 would end one
  // paragraph past 0xA000.
  ASSERT_EQ(com_set_rx_buffer(0, static_cast<int16_t>(0x9C01), 11), COM_OK);
  EXPECT_EQ(com_open(0, 9), COM_NO_BUFFER);
  // 0x9C00 + 0x400 = 0xA000, so the last byte of the queue is the last byte below 640 KB and the
  // open succeeds.
  ASSERT_EQ(com_set_rx_buffer(0, static_cast<int16_t>(0x9C00), 11), COM_OK);  // ends at 640 KB
  EXPECT_GE(com_open(0, 9), 0);
}

TEST_F(ComRxBuffer, ANewBufferStartsEmptyWithIndicesInsideIt) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  open_ready(0, QUEUE_4096);
  ASSERT_EQ(receive(com1, pattern(3000)), 3000u);
  for (int i = 0; i < 1000; ++i) ASSERT_GE(com_get_char(0, 0), 0);
  ASSERT_EQ(com_close(0), 0);
  // Closing keeps the indices (1000 and 3000); a smaller buffer resets them.
  ASSERT_EQ(com_set_rx_buffer(0, segment(), 4), COM_OK);
  // Code 4 makes a 128-byte queue. The old indices 1000 and 3000 would point past its end, so both
  // must now lie below 128.
  EXPECT_LT(com_ports[0].rx_queue.head.load(), 128);
  EXPECT_LT(com_ports[0].rx_queue.tail.load(), 128);
  // open_ready sets the same segment and size again, and the reopened queue must still read empty.
  open_ready(0, 4);
  EXPECT_EQ(com_rx_count(0), 0);
  // The 50 bytes pass through the UART and its interrupt, and all of them fit in the 128-byte
  // queue.
  EXPECT_EQ(receive(com1, pattern(50, 9)), 50u);
  EXPECT_EQ(com_rx_count(0), 50);
  EXPECT_EQ(com_get_char(0, 0), pattern(1, 9)[0]);
}

// com_set_tx_buffer returns 0 whatever its arguments, even port 99 and code 77, which the
// receive-buffer call would refuse. com_info('I') also gives 0.
TEST_F(ComRxBuffer, TxBufferIsAcceptedAndIgnored) {
  EXPECT_EQ(com_set_tx_buffer(0, 0x2000, 9), 0);
  EXPECT_EQ(com_set_tx_buffer(99, 0, 77), 0);
  EXPECT_EQ(com_info('I'), 0);
}

using ComReception = SerialTest;

// Each round queues 100 bytes and then takes them one at a time, checking the value and the count
// after every take. Ten rounds make 1000 bytes in all.
TEST_F(ComReception, BytesComeOutInOrderAndCountDown) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  open_ready(0, 4);  // 128 bytes, so the indices wrap several times
  const std::vector<uint8_t> sent = pattern(1000, 3);
  size_t taken = 0;
  for (size_t offset = 0; offset < sent.size(); offset += 100) {
    const std::vector<uint8_t> piece(sent.begin() + offset, sent.begin() + offset + 100);
    ASSERT_EQ(receive(com1, piece), 100u);
    EXPECT_EQ(com_rx_count(0), 100);
    for (int i = 0; i < 100; ++i) {
      ASSERT_EQ(com_get_char(0, 0), sent[taken]) << taken;
      ++taken;
      // Each get lowers com_rx_count by one, so after the i-th byte of a round 99 - i bytes
      // remain.
      EXPECT_EQ(com_rx_count(0), 99 - i);
    }
  }
  // After all 1000 bytes the queue is empty, and a limit of 0 gives COM_TIMEOUT at once instead of
  // waiting.
  EXPECT_EQ(com_get_char(0, 0), COM_TIMEOUT);
}

TEST_F(ComReception, AFullQueueDropsTheNewestBytesAndNeverReadsEmpty) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  open_ready(0, QUEUE_4096);
  const std::vector<uint8_t> sent = pattern(5000, 1);
  // Without flow control the line is never held back: every byte reaches the UART.
  ASSERT_EQ(receive(com1, sent), sent.size());
  // A 4096-byte queue holds at most 4095 bytes, so a full queue never has the same count as an
  // empty one. Bytes 4095 to 4999 arrive while it is full and are dropped.
  EXPECT_EQ(com_rx_count(0), 4095);
  // The first 4095 bytes sent come out in order, which shows that the newest bytes were the ones
  // discarded.
  for (size_t i = 0; i < 4095; ++i) ASSERT_EQ(com_get_char(0, 0), sent[i]) << i;
  EXPECT_EQ(com_rx_count(0), 0);
  EXPECT_EQ(com_get_char(0, 0), COM_TIMEOUT);
  // Room made by the consumer is used again.
  ASSERT_EQ(receive(com1, pattern(10, 77)), 10u);
  EXPECT_EQ(com_rx_count(0), 10);
  EXPECT_EQ(com_get_char(0, 0), pattern(1, 77)[0]);
}

TEST_F(ComReception, APushedBackByteComesFirstAndIsNotCounted) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  open_ready(0);
  ASSERT_EQ(receive(com1, {'a', 'b'}), 2u);
  EXPECT_EQ(com_unget_char(0, 'x'), 0);
  // A second push-back before any get replaces the first, so only one byte is held back. 0x1FF is
  // stored as 0xFF.
  EXPECT_EQ(com_unget_char(0, 0x1FF), 0);  // replaces the first; only the low byte counts
  // The held-back byte is kept out of the count, so the count still shows only 'a' and 'b'.
  EXPECT_EQ(com_rx_count(0), 2);
  EXPECT_EQ(com_get_char(0, 0), 0xFF);
  EXPECT_EQ(com_get_char(0, 0), 'a');
  // Byte 0 can be pushed back and comes out as 0, so a zero value does not mean that nothing is
  // held.
  EXPECT_EQ(com_unget_char(0, 0), 0);
  EXPECT_EQ(com_get_char(0, 0), 0);
  EXPECT_EQ(com_get_char(0, 0), 'b');
  EXPECT_EQ(com_get_char(0, 0), COM_TIMEOUT);
}

// With nothing queued, the pushed-back byte is still returned. 0x80 comes back as 128, not as a
// negative value that would read as an error.
TEST_F(ComReception, ABytePushedBackIntoAnEmptyQueueIsReturned) {
  add_uart(COM1_BASE, 4);
  open_ready(0);
  EXPECT_EQ(com_unget_char(0, 0x80), 0);
  EXPECT_EQ(com_rx_count(0), 0);
  EXPECT_EQ(com_get_char(0, 0), 0x80);
  EXPECT_EQ(com_get_char(0, 0), COM_TIMEOUT);
}

// Blocks give the bytes that single gets would, in order: each block lies
// inside the buffer (it ends where the buffer wraps), a pushed-back byte
// comes first and alone, and a take takes no more than waits.
TEST_F(ComReception, BlocksGiveTheBytesSingleGetsWould) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  open_ready(0, 4);  // 128 bytes, so blocks meet the wrap
  // The buffer's real address lets the test check that every pointer com_rx_peek hands out lies
  // inside the 128-byte queue.
  const uint8_t* const buffer = real_address(static_cast<uint16_t>(segment()), 0);
  const std::vector<uint8_t> sent = pattern(1000, 4);
  // The take sizes change from round to round. 127 and 500 exceed any block, so min cuts them
  // down, while 1 and 7 leave part of a block for the next peek.
  const int16_t takes[] = {1, 7, 50, 127, 500};
  std::vector<uint8_t> received;
  for (size_t offset = 0, round = 0; offset < sent.size(); offset += 100, ++round) {
    const std::vector<uint8_t> piece(sent.begin() + offset, sent.begin() + offset + 100);
    ASSERT_EQ(receive(com1, piece), 100u);
    for (;;) {
      const uint8_t* bytes = nullptr;
      // com_rx_peek returns how many bytes lie together from the tail up to the head or the end of
      // the buffer, whichever comes first, and points bytes at the first of them. A return of 0
      // means nothing is waiting.
      const int16_t together = com_rx_peek(0, &bytes);
      ASSERT_GE(together, 0);
      if (together == 0) break;
      ASSERT_GE(bytes, buffer);
      // Example: with the tail at 120 and 30 bytes waiting, peek gives 8 bytes, and the other 22
      // come from the next peek at offset 0.
      ASSERT_LE(bytes + together, buffer + 128) << "a block runs past the end of the buffer";
      const int16_t before = com_rx_count(0);
      const int16_t take = std::min(together, takes[round % std::size(takes)]);
      received.insert(received.end(), bytes, bytes + take);
      // com_rx_take returns how many bytes it took. Here that is all of take, because take never
      // exceeds the block.
      ASSERT_EQ(com_rx_take(0, take), take);
      EXPECT_EQ(com_rx_count(0), before - take);
    }
  }
  EXPECT_EQ(received, sent);

  ASSERT_EQ(receive(com1, {'a', 'b'}), 2u);
  ASSERT_EQ(com_unget_char(0, 'x'), 0);
  const uint8_t* bytes = nullptr;
  // With a byte pushed back, peek gives that byte alone, as a block of one, ahead of the queued
  // 'a' and 'b'.
  ASSERT_EQ(com_rx_peek(0, &bytes), 1);
  EXPECT_EQ(bytes[0], 'x');
  EXPECT_EQ(com_rx_count(0), 2) << "a pushed-back byte is not counted";
  // A take of 500 stops at what waits: the held byte plus the two queued ones.
  EXPECT_EQ(com_rx_take(0, 500), 3) << "the pushed-back byte and the two waiting";
  EXPECT_EQ(com_rx_peek(0, &bytes), 0);
  EXPECT_EQ(com_get_char(0, 0), COM_TIMEOUT);
  // On an empty queue, take returns 0 rather than an error.
  EXPECT_EQ(com_rx_take(0, 10), 0);
}

TEST_F(ComReception, FlushEmptiesTheQueue) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  open_ready(0);
  ASSERT_EQ(receive(com1, pattern(300)), 300u);
  // Taking one byte first moves the tail off zero, so the checks below show that the flush sets
  // both indices back to 0 rather than only making them equal.
  ASSERT_EQ(com_get_char(0, 0), pattern(1)[0]);
  EXPECT_EQ(com_rx_flush(0), 0);
  EXPECT_EQ(com_rx_count(0), 0);
  EXPECT_EQ(com_ports[0].rx_queue.head.load(), 0);
  EXPECT_EQ(com_ports[0].rx_queue.tail.load(), 0);
  // The queue keeps working after the flush.
  ASSERT_EQ(receive(com1, {'z'}), 1u);
  EXPECT_EQ(com_get_char(0, 0), 'z');
}

TEST_F(ComReception, BytesWithLineErrorsAreQueuedLikeAnyOther) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  open_ready(0);
  // pc_settle between the two bytes lets the handler queue 'p' before 'f' arrives.
  test_uart_wire(com1.com, 'p', LSR_PE);
  pc_settle();
  test_uart_wire(com1.com, 'f', LSR_FE);
  pc_settle();
  // Both bytes come out with their values unchanged: a parity or framing error does not keep a
  // byte out of the queue.
  EXPECT_EQ(com_get_char(0, 0), 'p');
  EXPECT_EQ(com_get_char(0, 0), 'f');
}

TEST_F(ComReception, GetCharWaitsAtMostItsLimitInClockTicks) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  open_ready(0);
  const struct {
    int16_t limit;
    uint32_t ticks_waited;
  } cases[] = {{0, 0}, {-5, 0}, {1, 1}, {18, 18}};
  // A limit of 0 or below gives COM_TIMEOUT without waiting. A positive limit waits exactly that
  // many ticks of the test clock.
  for (const auto& c : cases) {
    const uint32_t start = bios_tick_count();
    EXPECT_EQ(com_get_char(0, c.limit), COM_TIMEOUT) << c.limit;
    EXPECT_EQ(bios_tick_count() - start, c.ticks_waited) << c.limit;
  }
  // A byte that comes during the wait ends it.
  test_uart_send(com1.com, "x", 1);
  // The byte was sent without pc_settle, so it is not queued when the wait begins. The get finds
  // it after one tick instead of waiting out all 18.
  const uint32_t start = bios_tick_count();
  EXPECT_EQ(com_get_char(0, 18), 'x');
  EXPECT_EQ(bios_tick_count() - start, 1u);
}

using ComFlowControl = SerialTest;

TEST_F(ComFlowControl, MarksFollowTheQueueSize) {
  add_uart(COM1_BASE, 4);
  const struct {
    int16_t size_code, limit, result;
    uint16_t low, high;
  } cases[] = {
      {3, 18, COM_BAD_BUFFER_SIZE, 0, 0}, {4, 18, 32, 32, 96},   {9, 18, 32, 32, 4064},
      {12, 5, 32, 32, 32736},             {9, -1, 0, 0, 0},       {0, -1, 0, 0, 0},
      {9, 0, 32, 32, 4064},
  };
  // A queue of at least 128 bytes is needed, so code 3 (64 bytes) fails. On success the call
  // returns 32, the low mark, and the high mark is the size less 32: 128 - 32 = 96, 4096 - 32 =
  // 4064 and 32768 - 32 = 32736. A limit of -1 turns flow control off, giving 0 and marks of 0.
  // The limit is stored as cts_timeout in every case, the failing one included.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.size_code << " limit " << c.limit);
    open_ready(0, c.size_code);
    EXPECT_EQ(com_flow_control(0, c.limit), c.result);
    EXPECT_EQ(com_ports[0].rx_queue.low_mark, c.low);
    EXPECT_EQ(com_ports[0].rx_queue.high_mark, c.high);
    EXPECT_EQ(com_ports[0].cts_timeout, c.limit);
    // open_ready would fail on a port that is still open, so each case closes the port before the
    // next.
    ASSERT_EQ(com_close(0), 0);
  }
}

TEST_F(ComFlowControl, TheMarksSurviveCloseAndAFailedCall) {
  add_uart(COM1_BASE, 4);
  open_ready(0, 4);
  ASSERT_EQ(com_flow_control(0, 18), 32);
  ASSERT_EQ(com_close(0), 0);
  open_ready(0, 3);
  // The 64-byte queue is too small, so the call fails and keeps the marks set for the 128-byte
  // queue, 32 and 96, which the close did not clear. It still stores the new limit, 7.
  EXPECT_EQ(com_flow_control(0, 7), COM_BAD_BUFFER_SIZE);
  EXPECT_EQ(com_ports[0].rx_queue.low_mark, 32);
  EXPECT_EQ(com_ports[0].rx_queue.high_mark, 96);
  EXPECT_EQ(com_ports[0].cts_timeout, 7);
}

using ComTransmission = SerialTest;

// The checks below expect each call to see only the bytes sent since the previous call.
std::string transmitted(ProbedUart& probed) { return test_uart_take_transmitted(probed.com); }

TEST_F(ComTransmission, PutCharWaitsForCtsOnlyWithFlowControlOn) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  open_ready(0);
  // A modem status of 0 holds CTS low.
  test_uart_set_modem(com1.com, 0);  // CTS low
  EXPECT_EQ(com_put_char(0, 'a'), 0);
  // 0x142 goes out as 0x42: only the low byte is sent.
  EXPECT_EQ(com_put_char(0, 0x142), 0);
  EXPECT_EQ(transmitted(com1), std::string("a\x42"));

  // A limit of 0 turns flow control on with no wait, so with CTS low the put fails at once and
  // nothing reaches the line.
  ASSERT_EQ(com_flow_control(0, 0), 32);
  EXPECT_EQ(com_put_char(0, 'c'), COM_TIMEOUT);
  EXPECT_TRUE(transmitted(com1).empty());
  test_uart_set_modem(com1.com, MSR_CTS);
  EXPECT_EQ(com_put_char(0, 'd'), 0);
  EXPECT_EQ(transmitted(com1), "d");

  // With flow control off, the put goes out again whatever CTS shows.
  ASSERT_EQ(com_flow_control(0, COM_FLOW_OFF), 0);
  test_uart_set_modem(com1.com, 0);
  EXPECT_EQ(com_put_char(0, 'e'), 0);
  EXPECT_EQ(transmitted(com1), "e");
}

TEST_F(ComTransmission, PutCharWaitsForCtsAtMostItsLimit) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  open_ready(0);
  // DSR is up but CTS is down, so the put still waits: it looks at CTS alone.
  test_uart_set_modem(com1.com, MSR_DSR);
  const struct {
    int16_t limit;
    uint32_t ticks_waited;
  } cases[] = {{0, 0}, {-3, 0}, {5, 5}, {18, 18}};
  // As with com_get_char, a limit of 0 or below gives up at once and a positive limit waits that
  // many ticks. Every case fails, so nothing is ever sent.
  for (const auto& c : cases) {
    ASSERT_EQ(com_flow_control(0, c.limit), 32);
    const uint32_t start = bios_tick_count();
    EXPECT_EQ(com_put_char(0, 'a'), COM_TIMEOUT) << c.limit;
    EXPECT_EQ(bios_tick_count() - start, c.ticks_waited) << c.limit;
  }
  EXPECT_EQ(transmitted(com1), "");
}

using ComClock = SerialTest;

TEST_F(ComClock, DelayCountsTicksUnsignedWithZeroFor65536) {
  const struct {
    int16_t ticks;
    uint32_t waited;
  } cases[] = {{1, 1}, {18, 18}, {0, 65536}, {-1, 65535}};
  // The tick count is read as an unsigned 16-bit number: 0 waits 65536 ticks, and -1, which is
  // 0xFFFF, waits 65535.
  for (const auto& c : cases) {
    const uint32_t start = bios_tick_count();
    EXPECT_EQ(com_delay(c.ticks), 0);
    EXPECT_EQ(bios_tick_count() - start, c.waited) << c.ticks;
  }
}

TEST_F(ComClock, ClockTicksIsTheBiosCount) {
  // Counts above 0xFFFF show that clock_ticks returns the whole 32-bit count and does not cut it
  // to 16 bits.
  for (uint32_t ticks : {0u, 0x10000u, 0x1800AFu}) {
    bios_clock_use_test_clock(ticks);
    EXPECT_EQ(clock_ticks(), ticks);
  }
}

using ComCtrlBreak = SerialTest;

TEST_F(ComCtrlBreak, SetsTheFlagWhileAPortIsOpenUntilFlushed) {
  ProbedUart& com1 = add_uart(COM1_BASE, 4);
  raise_software_interrupt(VECTOR_CTRL_BREAK);
  EXPECT_EQ(com_break_pressed(), 0);  // no port open: not the driver's

  open_ready(0);
  raise_software_interrupt(VECTOR_CTRL_BREAK);
  EXPECT_EQ(com_break_pressed(), 0xFF);
  // With the flag set nothing waits: an empty queue and a low CTS give -1 at once.
  EXPECT_EQ(com_get_char(0, 0x7FFF), COM_TIMEOUT);
  // Flow control has to be on for the put below to wait on CTS at all.
  ASSERT_EQ(com_flow_control(0, 0x7FFF), 32);
  test_uart_set_modem(com1.com, 0);
  EXPECT_EQ(com_put_char(0, 'x'), COM_TIMEOUT);
  // Neither call lets a tick pass, even with limits of 0x7FFF.
  EXPECT_EQ(bios_tick_count(), START_TICKS);
  // Waiting bytes are still delivered.
  ASSERT_EQ(receive(com1, {'q'}), 1u);
  EXPECT_EQ(com_get_char(0, 0x7FFF), 'q');

  // Flushing the queue also clears the flag.
  EXPECT_EQ(com_rx_flush(0), 0);
  EXPECT_EQ(com_break_pressed(), 0);
  ASSERT_EQ(com_close(0), 0);
  // Once the last port is closed, the driver's Ctrl-Break handler is no longer in place, so the
  // interrupt no longer sets the flag.
  raise_software_interrupt(VECTOR_CTRL_BREAK);
  EXPECT_EQ(com_break_pressed(), 0);
}

}  // namespace
