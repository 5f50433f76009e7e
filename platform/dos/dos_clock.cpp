/*
 * Gives DOS date and time from the host's local wall clock and pauses the thread on the monotonic
 * clock, unless a test has installed a replacement function, which each call checks first.
 * Replacements live in atomics, so any thread may swap them; nullptr means the real one.
 */
#include "platform/dos/dos_clock.h"

#include <time.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<DateSource> date_source{nullptr};
std::atomic<TimeSource> time_source{nullptr};
std::atomic<PauseSink> pause_sink{nullptr};
std::atomic<PauseHook> before_pause{nullptr};

struct LocalNow {
  struct tm fields;
  long nanoseconds;
};

// One reading feeds both the calendar fields and the nanoseconds, so seconds and hundredths come
// from the same instant.
LocalNow local_now() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  LocalNow local{};
  localtime_r(&now.tv_sec, &local.fields);
  local.nanoseconds = now.tv_nsec;
  return local;
}

}  // namespace

DosDate dos_get_date() {
  if (const DateSource source = date_source.load()) return source();
  const LocalNow now = local_now();
  return DosDate{static_cast<uint16_t>(now.fields.tm_year + 1900),
                 static_cast<uint8_t>(now.fields.tm_mon + 1),
                 static_cast<uint8_t>(now.fields.tm_mday)};
}

DosTime dos_get_time() {
  if (const TimeSource source = time_source.load()) return source();
  const LocalNow now = local_now();
  // A leap second reads as second 59, as DOS has no second 60.
  const int second = now.fields.tm_sec > 59 ? 59 : now.fields.tm_sec;
  // Hundredths are nanoseconds divided by 10,000,000: 987,654,321 ns gives 98.
  return DosTime{static_cast<uint8_t>(now.fields.tm_hour), static_cast<uint8_t>(now.fields.tm_min),
                 static_cast<uint8_t>(second), static_cast<uint8_t>(now.nanoseconds / 10'000'000)};
}

void dos_pause_ms(uint32_t milliseconds) {
  // The hook runs before the sink is checked, so it fires for recorded pauses too.
  if (const PauseHook hook = before_pause.load()) hook();
  if (const PauseSink sink = pause_sink.load()) {
    sink(milliseconds);
    return;
  }
  // An absolute deadline on the monotonic clock: signals do not stretch the
  // pause and a change of the wall clock does not shorten it.
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1'000'000L;
  // Both parts stay below one second, so one carry is enough: 700,000,000 ns plus 500,000,000 ns
  // becomes 1 s plus 200,000,000 ns.
  if (deadline.tv_nsec >= 1'000'000'000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1'000'000'000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

void dos_set_clock_source(DateSource date, TimeSource time) {
  date_source.store(date);
  time_source.store(time);
}

void dos_set_pause_sink(PauseSink pause) { pause_sink.store(pause); }

void dos_set_before_pause(PauseHook hook) { before_pause.store(hook); }
