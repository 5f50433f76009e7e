// Interrupt delivery with the interrupt thread running, the way the programs
// run: handlers on the interrupt thread, the main thread taking the CPU flag
// around its own register accesses.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/interrupt_thread.h"
#include "platform/interrupts.h"
#include "platform/io_bus.h"
#include "platform/machine.h"
#include "platform/test_uart.h"

namespace {

constexpr uint16_t COM1 = 0x3F8;
constexpr size_t QUEUE_BYTES = 1 << 16;

// A single-producer queue like a driver's: the handler writes head, the main
// thread writes tail.
uint8_t queue[QUEUE_BYTES];
std::atomic<uint32_t> head{0};
std::atomic<uint32_t> tail{0};

void queue_handler() {
  uint32_t h = head.load(std::memory_order_relaxed);
  do {
    queue[h % QUEUE_BYTES] = io_in(COM1);
    ++h;
  } while (io_in(COM1 + UART_LSR) & LSR_DR);
  head.store(h, std::memory_order_release);
  // Flow control: RTS down when the queue nears full.
  if (h - tail.load(std::memory_order_acquire) >= QUEUE_BYTES - 64) {
    io_out(COM1 + UART_MCR, io_in(COM1 + UART_MCR) & ~MCR_RTS);
  }
  io_out(0x20, 0x20);
}

struct ThreadedFixture : ::testing::Test {
  TestUart* com = nullptr;
  void SetUp() override {
    pc_reset();
    head = 0;
    tail = 0;
    com = test_uart_map(COM1, 4);
    dos_set_vector(VECTOR_IRQ_BASE + 4, queue_handler);
    io_out(PIC_MASK_PORT, io_in(PIC_MASK_PORT) & ~0x10);
    io_out(COM1 + UART_FCR, 0xC1);
    io_out(COM1 + UART_IER, 0x01);
    io_out(COM1 + UART_MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    irq_thread_start();
  }
  void TearDown() override {
    irq_thread_stop();
    test_uart_unmap(com);
    pc_reset();
  }
  // Takes what waits in the queue, raising RTS again once it has drained,
  // with interrupts disabled around the MCR read-and-write.
  std::string take() {
    std::string out;
    uint32_t h = head.load(std::memory_order_acquire);
    uint32_t t = tail.load(std::memory_order_relaxed);
    while (t != h) out.push_back(static_cast<char>(queue[t++ % QUEUE_BYTES]));
    tail.store(t, std::memory_order_release);
    cpu_disable_interrupts();
    uint8_t mcr = io_in(COM1 + UART_MCR);
    if (!(mcr & MCR_RTS)) io_out(COM1 + UART_MCR, mcr | MCR_RTS);
    cpu_enable_interrupts();
    return out;
  }
};

TEST_F(ThreadedFixture, WaitIdleSeesEveryByteDelivered) {
  std::string sent;
  for (int i = 0; i < 5000; ++i) sent.push_back(static_cast<char>(i % 251));
  test_uart_send(com, sent);
  ASSERT_TRUE(pc_wait_idle());
  std::string got = take();
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent) << "content differs";
  EXPECT_EQ(test_uart_unsent(com), 0u);
}

TEST_F(ThreadedFixture, FlowControlHoldsBackAndLosesNothing) {
  std::string sent;
  for (size_t i = 0; i < 3 * QUEUE_BYTES; ++i) sent.push_back(static_cast<char>((i * 13) % 256));
  test_uart_send(com, sent);
  std::string got;
  for (int rounds = 0; got.size() < sent.size() && rounds < 10000; ++rounds) {
    ASSERT_TRUE(pc_wait_idle());
    got += take();
  }
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent) << "content differs";
}

}  // namespace
