// The driver with the interrupt thread running: the handler fills the queue
// on the hardware's own thread while the program takes bytes out and works
// the modem lines, as the receiver does.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/cpu/interrupt_thread.h"
#include "platform/pc.h"
#include "platform/machine/memory.h"
#include "tests/support/test_uart.h"
#include "platform/bios/time_slice.h"
#include "pty_stream.h"
#include "serial/com_driver.h"

namespace {

constexpr uint16_t COM1_BASE = 0x3F8;

class ComThreadedDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    pc_reset();
    com_ = test_uart_map(COM1_BASE, 4);
    test_uart_set_modem(com_, MSR_CTS | MSR_DSR | MSR_DCD);
    irq_thread_start();
  }
  void TearDown() override {
    com_close(0);
    irq_thread_stop();
    test_uart_unmap(com_);
    pc_reset();
  }

  TestUart* com_ = nullptr;
};

TEST_F(ComThreadedDriver, AStreamArrivesWholeWithFlowControlWhileTheProgramWorksTheModemLines) {
  const FarPointer block = far_malloc(4096 + 16);
  const auto segment = static_cast<int16_t>(block.segment + (block.offset + 15) / 16);
  ASSERT_EQ(com_set_rx_buffer(0, segment, 9), 0);
  ASSERT_EQ(com_set_line_format(0, 0, 0, 3), 0);
  ASSERT_GE(com_open(0, 9), 0);
  ASSERT_EQ(com_dtr(0, 'C'), 0);
  ASSERT_EQ(com_dtr(0, 'S'), 0);
  ASSERT_EQ(com_rts(0, 'S'), 0);
  ASSERT_EQ(com_flow_control(0, 18), 32);
  ASSERT_EQ(com_set_fifo(0, 3), 1);
  ASSERT_EQ(com_rx_flush(0), 0);

  const std::vector<uint8_t> sent = random_bytes(512 * 1024, 12345);
  test_uart_send(com_, sent.data(), sent.size());

  std::vector<uint8_t> received;
  received.reserve(sent.size());
  int16_t most_waiting = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (received.size() < sent.size() && std::chrono::steady_clock::now() < give_up) {
    const int16_t waiting = com_rx_count(0);
    ASSERT_GE(waiting, 0);
    most_waiting = std::max(most_waiting, waiting);
    for (int16_t i = 0; i < waiting && i < 4096; ++i) {
      const int16_t byte = com_get_char(0, 0);
      ASSERT_GE(byte, 0);
      received.push_back(static_cast<uint8_t>(byte));
    }
    // The DTR line is set again and again, as a program touching the MCR
    // while the handler drops RTS in the same register.
    ASSERT_EQ(com_dtr(0, 'S'), 0);
    if (waiting != 0) continue;
    // The line has sent everything and the hardware is quiet: no more is coming.
    if (test_uart_unsent(com_) == 0 && pc_settle() && com_rx_count(0) == 0) break;
    pc_release_time_slice();
  }
  ASSERT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent);
  EXPECT_LE(most_waiting, 4095);
}

}  // namespace
