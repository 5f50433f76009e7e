/*
 * Tests the BIOS-style key buffer. bios_key_push and keyboard_push add key words at the tail.
 * bios_key_peek reports the head without taking it, and bios_key_read takes it, waiting while the
 * buffer is empty. The buffer is shared state, so it is cleared before and after each test.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/bios/keyboard.h"
#include "platform/bios/keyboard_buffer.h"

namespace {

class KeyboardBuffer : public ::testing::Test {
 protected:
  void SetUp() override { keyboard_clear(); }
  void TearDown() override { keyboard_clear(); }
};

TEST_F(KeyboardBuffer, PeekLeavesTheKeyAndReadTakesThemInOrder) {
  uint16_t key = 0xFFFF;
  EXPECT_FALSE(bios_key_peek(key));
  bios_key_push(BIOS_KEY_F10);
  // A zero word is a real key, so only peek's bool tells a waiting zero apart from an empty
  // buffer.
  bios_key_push(0x0000);  // what Ctrl-Break leaves
  bios_key_push(BIOS_KEY_ESC);
  ASSERT_TRUE(bios_key_peek(key));
  EXPECT_EQ(key, BIOS_KEY_F10);
  ASSERT_TRUE(bios_key_peek(key));
  EXPECT_EQ(key, BIOS_KEY_F10);
  EXPECT_EQ(bios_key_read(), BIOS_KEY_F10);
  ASSERT_TRUE(bios_key_peek(key));
  EXPECT_EQ(key, 0x0000);
  EXPECT_EQ(bios_key_read(), 0x0000);
  EXPECT_EQ(bios_key_read(), BIOS_KEY_ESC);
  EXPECT_FALSE(bios_key_peek(key));
}

TEST_F(KeyboardBuffer, AFullBufferDropsNewKeysAndKeepsTheOldOnes) {
  int accepted = 0;
  while (keyboard_push(static_cast<uint16_t>(0x1E61 + accepted)) && accepted < 100000) ++accepted;
  ASSERT_GT(accepted, 15);  // at least what a PC holds
  ASSERT_LT(accepted, 100000);
  for (int i = 0; i < accepted; ++i) ASSERT_EQ(bios_key_read(), 0x1E61 + i);
  // Once drained, the buffer accepts keys again.
  EXPECT_TRUE(keyboard_push(BIOS_KEY_ESC));
  EXPECT_EQ(bios_key_read(), BIOS_KEY_ESC);
}

// A reader waiting for a key gets every key another thread pushes, in order.
TEST_F(KeyboardBuffer, ReadWaitsForKeysFromAnotherThread) {
  constexpr int KEYS = 2000;
  std::thread producer([] {
    for (int i = 0; i < KEYS; ++i) {
      while (!keyboard_push(static_cast<uint16_t>(i + 1))) std::this_thread::yield();
    }
  });
  for (int i = 0; i < KEYS; ++i) ASSERT_EQ(bios_key_read(), i + 1);
  producer.join();
}

}  // namespace
