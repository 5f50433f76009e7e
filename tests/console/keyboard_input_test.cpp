/*
 * Tests the reader thread that keyboard_input_start runs on a descriptor, here the read end of a
 * pipe. It decodes the bytes written into BIOS key words in the key buffer, calls the Ctrl-Break
 * vector for Ctrl+C, and bumps the wake count. SetUp clears the buffer and vectors before starting
 * the reader, and TearDown stops the reader before closing the pipe.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/machine/interrupts.h"
#include "platform/bios/keyboard.h"
#include "platform/bios/keyboard_buffer.h"
#include "platform/console/keyboard_input.h"
#include "platform/cpu/wake.h"

namespace {

std::atomic<int> breaks{0};
// Atomic because the test thread reads the count while the handler may run on the reader thread.
void count_break() { ++breaks; }

// The reader thread on a pipe that the test writes "terminal" bytes into.
class KeyboardInput : public ::testing::Test {
 protected:
  void SetUp() override {
    keyboard_clear();
    interrupt_vectors_reset();
    breaks = 0;
    ASSERT_EQ(pipe(fds_), 0);
    keyboard_input_start(fds_[0], 50);
  }
  void TearDown() override {
    keyboard_input_stop();
    close(fds_[0]);
    close(fds_[1]);
    interrupt_vectors_reset();
    keyboard_clear();
  }
  void type(const std::string& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The next key, waiting for it generously.
  static uint16_t next_key() {
    uint16_t key = 0;
    // Polls up to 2000 times at 5 ms, about ten seconds. bios_key_read then still waits if no key
    // has come.
    for (int i = 0; i < 2000 && !bios_key_peek(key); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return bios_key_read();
  }
  int fds_[2] = {-1, -1};
};

TEST_F(KeyboardInput, SequencesSplitAcrossReadsMakeOneKey) {
  type("\x1b[");
  // The pauses make the pieces arrive in separate reads, so the reader must keep the unfinished
  // sequence until its final byte.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  type("1;5");
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  type("H\r");
  EXPECT_EQ(next_key(), BIOS_KEY_CTRL_HOME);
  EXPECT_EQ(next_key(), BIOS_KEY_ENTER);
}

TEST_F(KeyboardInput, ALoneEscIsTheEscKeyAfterTheDelay) {
  type("\x1b");
  EXPECT_EQ(next_key(), BIOS_KEY_ESC);
  // The first Esc is followed by another Esc, which cannot continue a sequence, so it is the Esc
  // key. The rest decodes as F10.
  type("\x1b\x1b[21~");
  EXPECT_EQ(next_key(), BIOS_KEY_ESC);
  EXPECT_EQ(next_key(), BIOS_KEY_F10);
}

TEST_F(KeyboardInput, CtrlCRaisesCtrlBreakAndLeavesAKeyOfZero) {
  dos_set_vector(VECTOR_CTRL_BREAK, count_break);
  type("\x03" "a");
  // Ctrl+C leaves a zero key and calls the handler exactly once; the 'a' after it arrives as a
  // normal key.
  EXPECT_EQ(next_key(), 0x0000);
  EXPECT_EQ(breaks.load(), 1);
  EXPECT_EQ(next_key(), 0x1E61);
}

TEST_F(KeyboardInput, AKeyWakesTheTimeSliceRelease) {
  const uint32_t before = pc_wake_count();
  type("q");
  EXPECT_EQ(next_key(), 0x1071);
  EXPECT_NE(pc_wake_count(), before);
}

}  // namespace
