/*
 * Tests the DOS clock seams: a replaceable date and time source, a pause sink that takes the place
 * of real waiting, and a hook called before each pause. Tests install seams through the setters.
 * The fixture's TearDown passes nullptr to all three and clears the recorded state, so a seam set
 * in one test does not reach the next.
 */
#include "platform/dos/dos_clock.h"

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

namespace {

// record_pause fills this, and the sink test compares it with the requested durations in call
// order.
std::vector<uint32_t> recorded_pauses;
int hook_calls = 0;

void record_pause(uint32_t milliseconds) { recorded_pauses.push_back(milliseconds); }
void count_hook() { ++hook_calls; }
DosDate fixed_date() { return DosDate{2000, 1, 1}; }
DosTime fixed_time() { return DosTime{23, 59, 58, 99}; }

class DosClockTest : public ::testing::Test {
 protected:
  void TearDown() override {
    dos_set_clock_source(nullptr, nullptr);
    dos_set_pause_sink(nullptr);
    dos_set_before_pause(nullptr);
    recorded_pauses.clear();
    hook_calls = 0;
  }
};

TEST_F(DosClockTest, SeamsReplaceClockAndPause) {
  dos_set_clock_source(fixed_date, fixed_time);
  const DosDate date = dos_get_date();
  const DosTime time = dos_get_time();
  EXPECT_EQ(date.year, 2000);
  EXPECT_EQ(date.month, 1);
  EXPECT_EQ(date.day, 1);
  EXPECT_EQ(time.hour, 23);
  EXPECT_EQ(time.minute, 59);
  EXPECT_EQ(time.second, 58);

  dos_set_pause_sink(record_pause);
  dos_set_before_pause(count_hook);
  const auto start = std::chrono::steady_clock::now();
  dos_pause_ms(5000);
  dos_pause_ms(1000);
  // Taking under five seconds shows the 5000 ms pause went to the sink and did not sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(recorded_pauses, (std::vector<uint32_t>{5000, 1000}));
  // The hook runs once per dos_pause_ms call, even when a sink replaces the wait.
  EXPECT_EQ(hook_calls, 2);
}

TEST_F(DosClockTest, RealPauseWaitsAtLeastItsTime) {
  dos_set_before_pause(count_hook);
  const auto start = std::chrono::steady_clock::now();
  dos_pause_ms(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  EXPECT_EQ(hook_calls, 1);
}

// The time of day is local: in a zone three hours east of UTC the hour is
// UTC's plus three.
TEST_F(DosClockTest, DateAndTimeAreLocal) {
  const char* saved = std::getenv("TZ");
  const std::string previous = saved ? saved : "";
  // In POSIX TZ form a negative offset lies east of UTC, so "QRN-3" makes local time UTC plus
  // three hours.
  setenv("TZ", "QRN-3", 1);
  tzset();
  bool matched = false;
  for (int attempt = 0; attempt < 3 && !matched; ++attempt) {
    const time_t before = time(nullptr);
    const DosDate date = dos_get_date();
    const DosTime time_of_day = dos_get_time();
    const time_t after = time(nullptr);
    // If time() changed during the reads, the DOS values could belong to either second, so the
    // check retries, at most three times.
    if (before != after) continue;  // a second boundary passed: look again
    // Adding 3 * 3600 seconds and reading the result with gmtime_r gives the expected local fields
    // without the machine's zone files.
    const time_t shifted = before + 3 * 3600;
    struct tm expected;
    gmtime_r(&shifted, &expected);
    EXPECT_EQ(date.year, expected.tm_year + 1900);
    EXPECT_EQ(date.month, expected.tm_mon + 1);
    EXPECT_EQ(date.day, expected.tm_mday);
    EXPECT_EQ(time_of_day.hour, expected.tm_hour);
    EXPECT_EQ(time_of_day.minute, expected.tm_min);
    EXPECT_EQ(time_of_day.second, expected.tm_sec);
    EXPECT_LT(time_of_day.hundredths, 100);
    matched = true;
  }
  EXPECT_TRUE(matched);
  // Puts back the earlier TZ, leaving it unset if it was unset, and reruns tzset so later tests
  // see the original zone.
  if (saved) setenv("TZ", previous.c_str(), 1); else unsetenv("TZ");
  tzset();
}

}  // namespace
