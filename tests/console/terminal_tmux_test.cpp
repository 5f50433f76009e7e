#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux_server.h"

namespace {

// Runs the console test program on a real pseudo-terminal: a tmux server of
// its own (socket unique to the test), one 80 x 25 window.
class TmuxTerminal : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    tmux_.socket = "quarnel-console-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : tmux_.socket)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
  }
  void TearDown() override {
    if (started_) run("kill-server");
    TempDirTest::TearDown();
  }

  std::string dir() const { return root_.string(); }

  // The pane runs `command` under sh, then records the terminal's modes.
  void start(const std::string& command) {
    const std::string script = "env TERM=tmux-256color LC_ALL=C.UTF-8 sh -c \"echo \\$\\$ > " +
                               dir() + "/pid; exec " + command +
                               "\"; echo $? > " + dir() + "/status; stty -a > " + dir() +
                               "/stty; exec sleep 120";
    const std::string line = "tmux -L " + tmux_.socket +
                             " -f /dev/null new-session -d -x 80 -y 25 '" + script +
                             "' \\; set -g extended-keys on";
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
    started_ = true;
  }

  std::string run(const std::string& arguments) { return tmux_.run(arguments); }

  std::string capture(bool escapes) { return tmux_.screen(escapes); }

  // Waits (generously) until the pane shows `text`.
  bool wait_for_text(const std::string& text) { return tmux_.wait_for(text, 400, std::chrono::milliseconds(50)); }

  std::string read_file(const std::string& name) {
    for (int i = 0; i < 400; ++i) {
      std::ifstream file(dir() + "/" + name);
      std::stringstream text;
      text << file.rdbuf();
      if (file && !text.str().empty() && text.str().back() == '\n') return text.str();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
  }

  // The terminal is back in cooked mode with the cursor shown.
  void expect_terminal_restored() {
    const std::string modes = read_file("stty");
    ASSERT_FALSE(modes.empty());
    std::istringstream words(modes);
    std::set<std::string> set;
    for (std::string word; words >> word;) set.insert(word);
    for (const char* mode : {"icanon", "echo", "isig", "icrnl", "opost", "onlcr"})
      EXPECT_EQ(set.count(mode), 1u) << mode << " in\n" << modes;
    EXPECT_EQ(run("display -p '#{cursor_flag}'"), "1\n");
  }

  TmuxServer tmux_;
  bool started_ = false;
};

// The SGR parameters in force right before `at` in a captured line.
std::string colours_before(const std::string& line, size_t at) {
  std::string parameters;
  size_t end = at;
  while (end >= 2 && line[end - 1] == 'm') {
    const size_t start = line.rfind("\x1b[", end - 1);
    if (start == std::string::npos) break;
    parameters = line.substr(start + 2, end - 1 - start - 2) + ";" + parameters;
    end = start;
  }
  return ";" + parameters;
}

TEST_F(TmuxTerminal, DrawsTheFrameReadsKeysAndLeavesTheLastScreen) {
  start(CONSOLE_BOX_PATH);
  ASSERT_TRUE(wait_for_text("Ready")) << capture(false);

  const std::string screen = capture(false);
  EXPECT_NE(screen.find("    \u250C\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2510\n"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("    \u2502 \u221A Ready  \u2502\n"), std::string::npos) << screen;
  const std::string coloured = capture(true);
  const size_t corner = coloured.find("\u250C");
  ASSERT_NE(corner, std::string::npos);
  const std::string colours = colours_before(coloured, corner);
  EXPECT_NE(colours.find(";44;"), std::string::npos) << "blue background: " << colours;
  EXPECT_NE(colours.find(";97;"), std::string::npos) << "white foreground: " << colours;

  // tmux passes Ctrl+Enter on as a modified-key report once asked for them.
  run("send-keys F10 Up C-j Enter C-Enter C-Home F2 a Escape");
  ASSERT_TRUE(wait_for_text("Box test ended.")) << capture(false);
  EXPECT_EQ(read_file("status"), "0\n");
  expect_terminal_restored();

  // After the exit the last screen stands on the normal screen.
  const std::string after = capture(false);
  EXPECT_NE(after.find("\u2502 \u221A Ready  \u2502"), std::string::npos) << after;
  EXPECT_NE(after.find("Keys: 4400 4800 1C0A 1C0D 1C0A 7700 3C00 1E61 011B"), std::string::npos)
      << after;
  EXPECT_NE(after.find("Box test ended."), std::string::npos) << after;
}

// A program that does not poll for termination ends at a termination
// signal, and any program at a fatal one, with the terminal restored.
class TmuxSignal : public TmuxTerminal, public ::testing::WithParamInterface<int> {};

TEST_P(TmuxSignal, RestoresTheTerminal) {
  start(CONSOLE_BOX_PATH);
  ASSERT_TRUE(wait_for_text("Ready")) << capture(false);
  const pid_t pid = static_cast<pid_t>(std::atol(read_file("pid").c_str()));
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, GetParam()), 0);
  EXPECT_EQ(read_file("status"), std::to_string(128 + GetParam()) + "\n");
  expect_terminal_restored();
}

INSTANTIATE_TEST_SUITE_P(Signals, TmuxSignal, ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGSEGV),
                         [](const auto& info) { return "signal" + std::to_string(info.param); });

TEST_F(TmuxTerminal, AMessageBeforeAnyScreenIsPlainText) {
  start(std::string(CONSOLE_BOX_PATH) + " early");
  EXPECT_EQ(read_file("status"), "1\n");
  expect_terminal_restored();
  const std::string screen = capture(true);
  EXPECT_EQ(screen.find('\x1b'), std::string::npos) << screen;
  EXPECT_EQ(screen.rfind("Can not open COMM.DAT!\n", 0), 0u) << screen;
}

// Without a terminal on standard output nothing is drawn: keys still come
// from standard input, and teletype output is plain lines.
using HeadlessProgram = TempDirTest;

TEST_F(HeadlessProgram, WritesOnlyText) {
  const std::string line = "printf 'x\\033' | " + std::string(CONSOLE_BOX_PATH) + " > " + at("out");
  ASSERT_EQ(std::system(line.c_str()), 0);
  EXPECT_EQ(read_bytes(at("out")), "Box test ended.\n");
}

}  // namespace
