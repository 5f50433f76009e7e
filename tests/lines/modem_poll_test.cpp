// How often a real tty's modem inputs are read: fast while anything
// happens, backing off to every two seconds on a quiet line.
#include <gtest/gtest.h>

#include "platform/lines/modem_poll.h"

namespace {

constexpr int64_t MS = 1000000;

TEST(ModemPoll, FastWhileBusyBackingOffToTwoSecondsWhenQuiet) {
  struct Step {
    bool busy;
    int64_t interval_ms;
  };
  // From a fresh line: each quiet read doubles the wait, up to two seconds; any
  // busy read brings it back to 10 ms.
  const Step steps[] = {{true, 10},   {false, 20},  {false, 40},   {false, 80},   {false, 160},
                        {false, 320}, {false, 640}, {false, 1280}, {false, 2000}, {false, 2000},
                        {true, 10},   {false, 20},  {true, 10},    {true, 10}};
  ModemPoll poll;
  EXPECT_EQ(poll.due_ns, 0) << "the first read is due at once";
  int64_t now = 5 * MS;
  for (const Step& step : steps) {
    modem_poll_next(poll, now, step.busy);
    EXPECT_EQ(poll.interval_ns, step.interval_ms * MS) << "busy=" << step.busy << " at " << now / MS << " ms";
    EXPECT_EQ(poll.due_ns, now + step.interval_ms * MS);
    now = poll.due_ns;
  }
}

}  // namespace
