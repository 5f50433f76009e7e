// --headless on a terminal: the receiver draws no screen and writes its
// service lines instead; without it the same run takes the screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "one_file_sender.h"
#include "tests/support/program_runner.h"
#include "tests/support/pty_terminal.h"
#include "tests/support/temp_dir.h"

namespace {

// Text that shows up in the terminal output only when the status screen is drawn. The headless
// test expects it to be absent, and the screen test waits for it.
const char MAKERS_NOTICE[] = "Quarnel Satellite Receive Program";

class HeadlessOnATerminal : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // qrprep runs in the test directory before the sender is started, and its stderr is shown if
    // it fails.
    const ProgramOutcome prep = run_program({QRPREP_PROGRAM}, root_.string());
    ASSERT_EQ(prep.status, 0) << prep.err;
    ASSERT_TRUE(start_one_file_sender(root_.string(), at("QUARNEL/quarnel.sta"), sender_));
    // The receiver reaches the sender's pty through QUARNEL_COM1. TERM gives the pty a terminal
    // type the receiver can draw on, so only --headless decides whether the screen appears.
    environment_ = {"QUARNEL_COM1=" + sender_.line, "TERM=xterm"};
  }

  void TearDown() override {
    // Waits up to five seconds for the sender to end on its own, then kills it. This happens
    // before the base class tears down the directory.
    stop_one_file_sender(sender_);
    TempDirTest::TearDown();
  }

  OneFileSender sender_;
  std::vector<std::string> environment_;
};

TEST_F(HeadlessOnATerminal, ServiceLinesInsteadOfTheScreen) {
  PtyTerminal terminal;
  ASSERT_TRUE(terminal.start(QUARNEL_PROGRAM, root_.string(), environment_, {"--headless"}));
  // Once the service line for the filed NEWS file appears, SIGTERM checks that a signalled
  // headless receiver still exits with 0 and prints its termination line.
  ASSERT_TRUE(terminal.wait_for_text("file written path=")) << terminal.output();
  terminal.signal(SIGTERM);
  EXPECT_EQ(terminal.wait_exit(), 0);
  EXPECT_NE(terminal.output().find("Quarnel Terminated Properly"), std::string::npos) << terminal.output();
  EXPECT_EQ(terminal.output().find(MAKERS_NOTICE), std::string::npos) << terminal.output();
}

TEST_F(HeadlessOnATerminal, WithoutTheOptionTheScreenIsDrawn) {
  PtyTerminal terminal;
  ASSERT_TRUE(terminal.start(QUARNEL_PROGRAM, root_.string(), environment_));
  ASSERT_TRUE(terminal.wait_for_text(MAKERS_NOTICE)) << terminal.output();
  const std::filesystem::path news = at("QUARNEL/NEWS");
  // Esc is sent only after NEWS has content, so the file has been received while the screen is up.
  EXPECT_TRUE(wait_until([&] { return !std::filesystem::is_empty(news); }));
  terminal.type("\x1b");
  EXPECT_EQ(terminal.wait_exit(), 0);
  // With the screen drawn, none of the service lines may reach the terminal.
  EXPECT_EQ(terminal.output().find("file written path="), std::string::npos);
}

}  // namespace
