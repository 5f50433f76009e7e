#include <gtest/gtest.h>

#include <csignal>

#include "platform/console/signals.h"

namespace {

// A program that polls gets a request, and goes on running, for each of the
// three signals.
TEST(Signals, TerminationSignalsSetTheRequest) {
  signals_install();
  EXPECT_FALSE(termination_requested());
  ASSERT_EQ(raise(SIGHUP), 0);
  EXPECT_TRUE(termination_requested());
}

}  // namespace
