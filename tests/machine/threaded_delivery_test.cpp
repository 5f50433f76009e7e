// Interrupt delivery with the interrupt thread running, the way the programs
// run: handlers on the interrupt thread, the main thread taking the CPU flag
// around its own register accesses.
#include <gtest/gtest.h>

#include <string>

#include "platform/cpu/interrupt_thread.h"
#include "platform/pc.h"
#include "tests/support/test_uart.h"
#include "tests/support/port_helper.h"

namespace {

// SetUp maps COM1 on IRQ 4 before port_helper::open and starts the interrupt thread last. TearDown
// stops the thread before unmapping the UART.
struct ThreadedFixture : ::testing::Test {
  TestUart* com = nullptr;
  void SetUp() override {
    pc_reset();
    com = test_uart_map(port_helper::COM1, 4);
    port_helper::open();
    irq_thread_start();
  }
  void TearDown() override {
    irq_thread_stop();
    test_uart_unmap(com);
    pc_reset();
  }
};

TEST_F(ThreadedFixture, WaitIdleSeesEveryByteDelivered) {
  std::string sent;
  for (int i = 0; i < 5000; ++i) sent.push_back(static_cast<char>(i % 251));
  test_uart_send(com, sent);
  // pc_settle returns true once the machine has settled, and only then is the helper's queue read.
  ASSERT_TRUE(pc_settle());
  std::string got = port_helper::take();
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent) << "content differs";
  EXPECT_EQ(test_uart_unsent(com), 0u);
}

TEST_F(ThreadedFixture, FlowControlHoldsBackAndLosesNothing) {
  std::string sent;
  // Three queues' worth of data can only arrive whole if RTS stops the far end while the queue is
  // full.
  for (size_t i = 0; i < 3 * port_helper::QUEUE_BYTES; ++i) sent.push_back(static_cast<char>((i * 13) % 256));
  test_uart_send(com, sent);
  std::string got;
  for (int rounds = 0; got.size() < sent.size() && rounds < 10000; ++rounds) {
    ASSERT_TRUE(pc_settle());
    // head - tail is the number of bytes queued, which must never exceed the queue size.
    ASSERT_LE(port_helper::head.load() - port_helper::tail.load(), port_helper::QUEUE_BYTES)
        << "queue overran: RTS did not hold the far end back";
    got += port_helper::take();
  }
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent) << "content differs";
}

}  // namespace
