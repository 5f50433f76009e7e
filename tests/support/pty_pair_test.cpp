// The pty pair: each option does what the tests that use it rely on.
#include "tests/support/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

// What the master reads within `ms` milliseconds.
std::string master_reads(int master, int ms) {
  // Reads until poll finds nothing within ms, so the wait starts over after each chunk; end of
  // file or a read error ends it early.
  std::string got;
  pollfd ready{master, POLLIN, 0};
  while (poll(&ready, 1, ms) > 0) {
    char buffer[64];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

TEST(PtyPairTest, RawSlaveNeitherEchoesNorTranslates) {
  PtyPair pair;
  // keep_slave_open hands the slave descriptor to the test, so it can read directly what the
  // master wrote.
  ASSERT_TRUE(pty_pair_open(pair, {.raw = true, .keep_slave_open = true}));
  ASSERT_GE(pair.slave, 0);
  EXPECT_FALSE(pair.slave_path.empty());
  ASSERT_EQ(write(pair.master, "a\rb\n", 4), 4);
  char buffer[8] = {};
  ASSERT_EQ(read(pair.slave, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "a\rb\n") << "no CR/LF translation on the way in";
  // A short 50 ms wait is enough here, since nothing is expected to arrive.
  EXPECT_EQ(master_reads(pair.master, 50), "") << "nothing echoed back to the far end";
  ASSERT_EQ(write(pair.slave, "x\n", 2), 2);
  EXPECT_EQ(master_reads(pair.master, 200), "x\n") << "no CR added on the way out";
  pty_pair_close(pair);
  EXPECT_EQ(pair.master, -1);
  EXPECT_EQ(pair.slave, -1);
}

TEST(PtyPairTest, WithoutRawThePtyKeepsItsOwnModeAndNoSlaveIsHeld) {
  PtyPair pair;
  // The slave is opened below by its path, the way a program under test would open it.
  ASSERT_TRUE(pty_pair_open(pair, {.raw = false}));
  EXPECT_EQ(pair.slave, -1);
  const int slave = open(pair.slave_path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  ASSERT_EQ(write(pair.master, "e\n", 2), 2);
  // Checks only that something came back, not the exact echoed bytes.
  EXPECT_NE(master_reads(pair.master, 200), "") << "a cooked pty echoes";
  close(slave);
  pty_pair_close(pair);
}

TEST(PtyPairTest, NonblockingMasterAndCloseOnExec) {
  PtyPair pair;
  ASSERT_TRUE(pty_pair_open(pair, {.keep_slave_open = true, .nonblocking_master = true}));
  char byte;
  // With O_NONBLOCK set and nothing written on the slave, read fails at once with EAGAIN instead
  // of blocking.
  EXPECT_EQ(read(pair.master, &byte, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
  // Checks the close-on-exec flag, which keeps a started program from inheriting the master.
  EXPECT_TRUE(fcntl(pair.master, F_GETFD) & FD_CLOEXEC);
  pty_pair_close(pair);
}

}  // namespace
