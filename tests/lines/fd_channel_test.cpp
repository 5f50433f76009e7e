// A descriptor line reads only when a wait found its descriptor readable, and
// goes on reading without one while its reads come back full; a hang-up still
// reaches it through the wait.
#include "platform/lines/fd_channel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>

namespace {

// Each test gets a fresh non-blocking pipe: it writes into the write end and reads the read end
// through the channel, so what the channel sees is exactly what the test sent.
class FdChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe2(ends_, O_NONBLOCK | O_CLOEXEC), 0);
    channel_.fd = ends_[0];
    // The descriptor is set before the clear, and the first test relies on a cleared channel
    // reading once without any wait.
    fd_channel_clear(channel_);
  }
  void TearDown() override {
    fd_channel_close(channel_);
    // A test that closes the write end itself sets it to -1, so it is not closed a second time
    // here.
    if (ends_[1] >= 0) close(ends_[1]);
  }
  void send(const std::string& bytes) {
    // One write must take every byte, so each read below finds exactly what the test expects.
    ASSERT_EQ(write(ends_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  size_t read_now() { return fd_channel_read(channel_, &loss_); }

  int ends_[2] = {-1, -1};
  FdChannel channel_;
  LineLoss loss_;
};

TEST_F(FdChannelTest, ReadsAfterAWaitFoundItReadableOnly) {
  send("abc");
  EXPECT_EQ(read_now(), 3u) << "a fresh channel reads";
  send("de");
  // Three bytes were fewer than a full buffer, so the channel counts itself drained; "de" stays in
  // the pipe until a wait reports the descriptor readable.
  EXPECT_EQ(read_now(), 0u) << "a short read drained it: no read before a wait";
  fd_channel_polled(channel_, 0);
  EXPECT_EQ(read_now(), 0u) << "a wait that found nothing";
  fd_channel_polled(channel_, POLLIN);
  EXPECT_EQ(read_now(), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(channel_.input), 2), "de");
  EXPECT_FALSE(loss_.lost);
}

TEST_F(FdChannelTest, AFullReadLeavesItReadable) {
  send(std::string(FD_CHANNEL_BYTES + 10, 'x'));
  // With FD_CHANNEL_BYTES + 10 queued, the first read fills the buffer and keeps the channel
  // readable; the 10-byte read is short, so the third returns 0 without touching the pipe.
  EXPECT_EQ(read_now(), FD_CHANNEL_BYTES);
  EXPECT_EQ(read_now(), 10u) << "the rest without a wait";
  EXPECT_EQ(read_now(), 0u);
}

TEST_F(FdChannelTest, AHangUpIsSeenThroughTheWait) {
  EXPECT_EQ(read_now(), 0u);  // nothing there: drained
  close(ends_[1]);
  ends_[1] = -1;
  EXPECT_EQ(read_now(), 0u);
  EXPECT_FALSE(loss_.lost) << "not read without a wait";
  // Only the wait's POLLHUP lets the next read reach the closed pipe, where end of stream marks
  // the line lost with error 0.
  fd_channel_polled(channel_, POLLHUP);
  EXPECT_EQ(read_now(), 0u);
  EXPECT_TRUE(loss_.lost);
  EXPECT_EQ(loss_.error, 0) << "an end of stream: the far end closed it";
}

}  // namespace
