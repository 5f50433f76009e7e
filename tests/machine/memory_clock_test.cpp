// Conventional memory and the far heap, the BIOS clock and its test clock.
#include <gtest/gtest.h>

#include <ctime>

#include "platform/bios/bios_clock.h"
#include "platform/machine/io_bus.h"
#include "platform/pc.h"
#include "platform/machine/memory.h"
#include "tests/support/test_uart.h"
#include "platform/bios/time_slice.h"

namespace {

// real_address folds segment and offset as segment * 16 + offset. So 1234:0010 and 1235:0000 both
// give linear 0x12350, and 9000:FFFF is 0x9FFFF, the last byte below 640 KB.
TEST(ConventionalMemory, SegmentOffsetAddressesOneLinearSpace) {
  EXPECT_EQ(real_address(0x1234, 0x0010), real_address(0x1235, 0x0000));
  EXPECT_EQ(real_address(0, 0) + 0x9FFFF, real_address(0x9000, 0xFFFF));
  // 9FFF:000F is also linear 0x9FFFF, so the last byte of conventional memory is still mapped
  // while the next paragraph is not.
  EXPECT_NE(real_address(0x9FFF, 0x000F), nullptr);
  EXPECT_EQ(real_address(0xA000, 0), nullptr) << "640 KB ends at A000:0000";
  *real_address(0x2000, 5) = 0x77;
  // 1FFF:0015 is 0x1FFF0 + 0x15 = 0x20005, the same byte as 2000:0005, so the write shows through
  // the other address.
  EXPECT_EQ(*real_address(0x1FFF, 0x15), 0x77);
}

TEST(FarHeap, BlocksAreDisjointNeverFreedAndExhaust) {
  // The heap holds 4160 bytes. The 4112-byte block leaves 48, enough for the 16-byte block but not
  // the 64-byte one.
  far_heap_reset(4096 + 64);
  FarPointer a = far_malloc(4096 + 16);  // a receive queue with room to align it
  ASSERT_NE(a.segment, 0);
  uint32_t start = a.segment * 16u + a.offset;
  // aligned is the first paragraph strictly after the block's start. For offset 0 it is segment +
  // 1, 16 bytes in, and its 4096 bytes end exactly at start + 4112.
  uint16_t aligned = static_cast<uint16_t>(a.segment + a.offset / 16 + 1);
  EXPECT_GE(aligned * 16u, start + 1);
  EXPECT_LE(aligned * 16u + 4096, start + 4096 + 16) << "an aligned 4096 bytes lie inside the block";
  FarPointer b = far_malloc(16);
  ASSERT_NE(b.segment, 0);
  // The second block starts at or beyond the end of the first, so the two never overlap.
  EXPECT_GE(b.segment * 16u + b.offset, start + 4096 + 16);
  FarPointer c = far_malloc(64);
  EXPECT_EQ(c.segment, 0) << "exhausted";
  EXPECT_EQ(c.offset, 0);
  far_heap_reset(0);
  EXPECT_EQ(far_malloc(1).segment, 0);
  far_heap_reset(CONVENTIONAL_MEMORY_BYTES);
  // A zero-byte request is refused, and the free count shows it took nothing from the heap.
  EXPECT_EQ(far_malloc(0).segment, 0);
  EXPECT_EQ(far_heap_free_bytes(), CONVENTIONAL_MEMORY_BYTES - FAR_HEAP_FIRST_SEGMENT * 16u);
}

// The heap limit comes from QUARNEL_FAR_HEAP_BYTES. The threadsafe death-test style re-executes
// the binary, so the child sets the variable before its first far_malloc. Exit code 0 means the
// first 50 bytes fit and the second 50 did not.
TEST(FarHeap, EnvironmentLimitIsReadAtFirstAllocation) {
  // A fresh process, as the programs see it (re-run, not forked: the heap
  // of this process has been sized already).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("QUARNEL_FAR_HEAP_BYTES", "100", 1);
        bool first = far_malloc(50).segment != 0;
        bool second = far_malloc(50).segment != 0;
        std::exit(first && !second ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The host clock counts at 1193182 / 65536, about 18.2 ticks per second, from local midnight. At
// 01:00:00 that is 3600 * 18.2065, about 65543 ticks. The 40-tick tolerance is a little over two
// seconds.
TEST(BiosClock, HostTicksCountFromLocalMidnight) {
  bios_clock_use_host_clock();
  std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  double expected = seconds * 1193182.0 / 65536.0;
  uint32_t ticks = bios_tick_count();
  EXPECT_NEAR(static_cast<double>(ticks), expected, 40.0);
  EXPECT_LT(ticks, BIOS_TICKS_PER_DAY);
  uint32_t before = bios_tick_count();
  // bios_wait_tick returns only once the count has changed.
  bios_wait_tick();
  EXPECT_NE(bios_tick_count(), before);
}

// On the test clock, repeated reads stay put. Two waits from two ticks before the day's end wrap
// to 0, and bios_clock_advance adds ticks directly.
TEST(BiosClock, TestClockMovesOnlyByWaitsAndWraps) {
  pc_reset();
  bios_clock_use_test_clock(BIOS_TICKS_PER_DAY - 2);
  EXPECT_EQ(bios_tick_count(), BIOS_TICKS_PER_DAY - 2);
  EXPECT_EQ(bios_tick_count(), BIOS_TICKS_PER_DAY - 2);
  bios_wait_tick();
  bios_wait_tick();
  EXPECT_EQ(bios_tick_count(), 0u);
  bios_clock_advance(18);
  EXPECT_EQ(bios_tick_count(), 18u);
  pc_release_time_slice();  // does not sleep and does not move the clock
  EXPECT_EQ(bios_tick_count(), 18u);
  // Switched back so later tests see the host clock.
  bios_clock_use_host_clock();
}

// The byte sent from the far end is only visible in the LSR after the tick wait has let the
// emulated hardware run.
TEST(BiosClock, TestClockWaitLetsTheHardwareCatchUp) {
  pc_reset();
  bios_clock_use_test_clock(100);
  TestUart* com = test_uart_map(0x3F8, 4);
  io_out(0x3F8 + UART_MCR, MCR_RTS);
  test_uart_send(com, "z");
  EXPECT_FALSE(io_in(0x3F8 + UART_LSR) & LSR_DR);
  bios_wait_tick();
  EXPECT_TRUE(io_in(0x3F8 + UART_LSR) & LSR_DR);
  test_uart_unmap(com);
  pc_reset();
}

}  // namespace
