// The real Quarnel program on terminals that cannot show its whole screen:
// a tmux window of 80 x 24, the size most terminal windows open with, and a
// terminal type without cursor addressing. Its COM1 is a pty pair's slave
// that stays silent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/program_runner.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_server.h"

namespace {

using namespace std::chrono_literals;

const char MAKERS_NOTICE[] = "Quarnel Satellite Receive Program";
const char BANNER_VERSION[] = "Version v1.042b";  // row 25 of the status screen
const char NOTICE_80X24[] = "terminal is 80x24: 80x25 needed";

class QuarnelOnTmux : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    unsetenv("TMUX");  // a server of our own even when the tests run inside tmux
    tmux_.program = TMUX_PROGRAM;
    tmux_.socket = std::string("quarnel-tmux-") + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const ProgramOutcome prep = run_program({QRPREP_PROGRAM}, root_.string());
    ASSERT_EQ(prep.status, 0) << prep.err;
    ASSERT_TRUE(pty_pair_open(line_, {.raw = true, .keep_slave_open = true}));
  }
  void TearDown() override {
    tmux_.run("kill-server");
    pty_pair_close(line_);
    TempDirTest::TearDown();
  }

  // The receiver in a window of 80 x `rows` as terminal type `type`; its
  // exit status goes to the file "status".
  void start(int rows, const std::string& type) {
    const std::string command = "env TERM=" + type + " QUARNEL_COM1=" + line_.slave_path + " " +
                                QUARNEL_PROGRAM + "; echo $? > status; exec sleep 600";
    ASSERT_TRUE(tmux_.start(80, rows, root_.string(), command));
  }

  bool shows(const std::string& text) { return tmux_.wait_for(text, 300, 100ms); }

  // The pane's text with wrapped lines joined, once the program has ended.
  std::string text_after_exit() {
    for (int i = 0; i < 300 && !std::filesystem::exists(at("status")); ++i) std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(200ms);  // the status file is written before the pane is drawn
    return tmux_.run("capture-pane -p -J");
  }

  TmuxServer tmux_;
  PtyPair line_;
};

// The notice takes the last row the terminal has; the rows of the screen that
// do not fit are not drawn over it. Grown to 80 x 25 the whole screen shows
// and the notice goes; shrunk again it comes back. After the exit it stands
// below what the program left, on standard error.
TEST_F(QuarnelOnTmux, At80x24TheLastRowSaysSoUntilTheTerminalGrows) {
  start(24, "tmux-256color");
  ASSERT_TRUE(shows(MAKERS_NOTICE)) << tmux_.screen();
  ASSERT_TRUE(shows(NOTICE_80X24)) << tmux_.screen();
  EXPECT_EQ(tmux_.row(24), NOTICE_80X24);
  EXPECT_EQ(tmux_.screen().find(BANNER_VERSION), std::string::npos) << tmux_.screen();

  tmux_.resize(80, 25);
  ASSERT_TRUE(shows(BANNER_VERSION)) << tmux_.screen();
  EXPECT_NE(tmux_.row(25).find(BANNER_VERSION), std::string::npos) << tmux_.screen();
  EXPECT_EQ(tmux_.screen().find("terminal is"), std::string::npos) << tmux_.screen();

  tmux_.resize(80, 24);
  ASSERT_TRUE(shows(NOTICE_80X24)) << tmux_.screen();
  EXPECT_EQ(tmux_.row(24), NOTICE_80X24);

  tmux_.run("send-keys Escape");
  const std::string after = text_after_exit();
  EXPECT_EQ(read_bytes(at("status")), "0\n");
  const size_t closing = after.find("Quarnel Terminated Properly\n");
  ASSERT_NE(closing, std::string::npos) << after;
  EXPECT_NE(after.find(std::string("console: ") + NOTICE_80X24 + "\n", closing), std::string::npos) << after;
}

// TERM=dumb cannot place the cursor: the run is headless from its start, its
// service lines on the terminal as text, after a notice saying why.
TEST_F(QuarnelOnTmux, ATerminalWithoutCursorAddressingRunsHeadlessWithANotice) {
  start(24, "dumb");
  ASSERT_TRUE(shows(" start version=")) << tmux_.screen();
  tmux_.run("send-keys Escape");
  const std::string after = text_after_exit();
  EXPECT_EQ(read_bytes(at("status")), "0\n");
  EXPECT_EQ(after.rfind("console: terminal type \"dumb\" cannot address the cursor; running without a screen.\n", 0),
            0u)
      << after;
  EXPECT_NE(after.find(" start version="), std::string::npos) << after;
  EXPECT_NE(after.find(" end reason=Esc"), std::string::npos) << after;
  EXPECT_EQ(after.find(MAKERS_NOTICE), std::string::npos) << after;
  EXPECT_EQ(tmux_.screen(true).find("\x1b["), std::string::npos) << "colours on a dumb terminal";
}

}  // namespace
