// The real Quarnel program under what an attacker or an unlucky operator
// brings: hostile keyboard input, a log reader that goes away, host lines
// that are not what they were, a crash mid-delivery, a full disk, broadcast
// names chosen to forge log lines or replace the receiver's own files.
#include <gtest/gtest.h>

#include "headless_quarnel.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using QuarnelUnderAttack = HeadlessQuarnel;

// One keyboard read of 256 bytes ending in an escape sequence's first 64
// bytes (Esc, '[' and 62 parameter bytes): the decoder must stay inside the
// reader's buffer. A sanitizer build shows any read past it.
TEST_F(QuarnelUnderAttack, KeyboardReadEndingInALongSequenceIsHarmless) {
  start_running();
  const std::string keys = std::string(192, 'x') + "\x1b[" + std::string(62, '1');
  ASSERT_EQ(keys.size(), 256u);
  ASSERT_TRUE(type(keys));
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(running()) << errors();
  ASSERT_TRUE(type("\x1b"));  // Esc ends the run in order
  EXPECT_EQ(wait_exit(), 0) << errors();
  EXPECT_NE(output().find("Quarnel Terminated Properly"), std::string::npos) << output();
}

}  // namespace
