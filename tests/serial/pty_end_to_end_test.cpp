// Ten megabytes from a pseudo-terminal through the UART model, its interrupt
// and the driver's queue, taken out with flow control on.
#include <gtest/gtest.h>

#include "platform/pc.h"
#include "pty_stream.h"

namespace {

// Ten megabytes; a tenth of it under ThreadSanitizer, which makes every
// register access many times slower.
#if defined(__SANITIZE_THREAD__)
constexpr size_t STREAM_BYTES = 1024 * 1024;
#else
constexpr size_t STREAM_BYTES = 10 * 1024 * 1024;
#endif

class ComPtyEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_pair_open(line_));
    setenv("QUARNEL_COM1", line_.slave_path.c_str(), 1);
    setenv("QUARNEL_UART", "16550a", 1);
    pc_reset();
    pc_power_on();
  }
  void TearDown() override {
    com_close(0);
    pc_power_off();
    pc_reset();
    pty_pair_close(line_);
  }

  PtyPair line_;
};

TEST_F(ComPtyEndToEnd, TenMegabytesArriveIdenticalWithFlowControl) {
  ASSERT_EQ(open_receiver_port(), 0);
  const std::vector<uint8_t> sent = random_bytes(STREAM_BYTES, 99);
  PtyWriter far_end(line_.master, sent);
  const std::vector<uint8_t> received = receive_bytes(sent.size(), std::chrono::seconds(300));
  EXPECT_TRUE(far_end.stop());
  ASSERT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent);
}

}  // namespace
