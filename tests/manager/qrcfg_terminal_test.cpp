// The real QRCFG on a pseudo-terminal (tmux): a new user's first session.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/file_bytes.h"
#include "tests/support/tmux_server.h"

namespace {

// The program in a tmux server of our own, in a window of 80 x `rows`, with
// `environment` ("NAME=value ...") added, killed at the end.
class TmuxSession {
 public:
  explicit TmuxSession(const std::filesystem::path& directory, int rows = 25, const std::string& environment = "") {
    unsetenv("TMUX");  // a server of our own even when the tests run inside tmux
    server_.program = TMUX_PROGRAM;
    server_.socket = "qrcfg-test-" + std::to_string(getpid()) + "-" + std::to_string(rows);
    const std::string program = (environment.empty() ? "" : "env " + environment + " ") + QRCFG_PROGRAM;
    server_.start(80, rows, directory.string(), program + "; echo $? > status; sleep 600");
  }
  ~TmuxSession() { server_.run("kill-server"); }

  std::string screen() { return server_.screen(); }
  std::string screen_joined() { return server_.run("capture-pane -p -J"); }
  std::string screen_with_colours() { return server_.screen(true); }
  void keys(const std::string& names) { server_.run("send-keys " + names); }
  void resize(int columns, int rows) { server_.resize(columns, rows); }
  std::string row(int row) { return server_.row(row); }

  // Waits (generously: a loaded machine may be slow) for the screen to show text.
  bool wait_for(const std::string& text) { return server_.wait_for(text, 300, std::chrono::milliseconds(100)); }

 private:
  TmuxServer server_;
};

// A new directory for the program, removed at the end.
struct ScratchDirectory {
  std::filesystem::path path;
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qrcfg-terminal-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

// Waits for the program's exit status in `directory`.
std::string exit_status(const std::filesystem::path& directory) {
  for (int i = 0; i < 300 && !std::filesystem::exists(directory / "status"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // written before the pane is drawn
  return read_file_bytes(directory / "status");
}

TEST(QrcfgOnATerminal, NewBaudRateSavedWithF10AndTheProgramLeftThroughItsMenu) {
  const ScratchDirectory scratch;
  ASSERT_FALSE(scratch.path.empty());
  const std::filesystem::path& directory = scratch.path;
  {
    TmuxSession session(directory);
    ASSERT_TRUE(session.wait_for("Comm Port Configuration")) << session.screen();
    EXPECT_FALSE(std::filesystem::exists(directory / "Comm.DAT"));
    session.keys("Enter");
    ASSERT_TRUE(session.wait_for("Baud Rate")) << session.screen();
    ASSERT_TRUE(session.wait_for("Communications Port Setup")) << session.screen();
    session.keys("Tab Tab");
    ASSERT_TRUE(session.wait_for("Communication Baud Rate")) << session.screen();
    session.keys("-l 9600");
    session.keys("F10");
    ASSERT_TRUE(session.wait_for("Edit communication ports information")) << session.screen();
    // "Exit Program" is the last item: Up from the first reaches it.
    session.keys("Up");
    ASSERT_TRUE(session.wait_for("Exit program (Terminate)")) << session.screen();
    session.keys("Enter");
    EXPECT_EQ(exit_status(directory), "0\n");
    ASSERT_TRUE(session.wait_for("Quarnel")) << session.screen();
    // The closing box stays on the terminal after the exit, in its colours.
    const std::string screen = session.screen();
    EXPECT_NE(screen.find("\u250C\u2500"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Satellite Receive"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Baud Rate"), std::string::npos) << screen;
    const std::string coloured = session.screen_with_colours();
    EXPECT_TRUE(coloured.find("44m") != std::string::npos || coloured.find("48;5;4m") != std::string::npos)
        << "no blue background in the captured screen";
  }
  const std::string record = read_file_bytes(directory / "Comm.DAT");
  ASSERT_EQ(record.size(), 181u);
  EXPECT_EQ(record.substr(6, 7), std::string("9600  \0", 7));
  EXPECT_EQ(record.substr(0, 2), std::string("4\0", 2));
}

// On 80 x 24 the last row says what is missing, the form's bottom line with
// F10 among it; grown to 80 x 25 the whole screen shows, shrunk again the
// notice is back. After the exit it stands below the closing box, on
// standard error.
TEST(QrcfgOnATerminal, At80x24TheLastRowSaysSoUntilTheTerminalGrows) {
  const char NOTICE[] = "terminal is 80x24: 80x25 needed";
  const ScratchDirectory scratch;
  ASSERT_FALSE(scratch.path.empty());
  TmuxSession session(scratch.path, 24);
  ASSERT_TRUE(session.wait_for("Comm Port Configuration")) << session.screen();
  EXPECT_EQ(session.row(24), NOTICE);
  session.keys("Enter");
  ASSERT_TRUE(session.wait_for("Communications Port Setup")) << session.screen();
  EXPECT_EQ(session.row(24), NOTICE);
  EXPECT_EQ(session.screen().find("[F10]=Save/Exit"), std::string::npos) << session.screen();

  session.resize(80, 25);
  ASSERT_TRUE(session.wait_for("[F10]=Save/Exit")) << session.screen();
  EXPECT_NE(session.row(25).find("[F10]=Save/Exit"), std::string::npos) << session.screen();
  EXPECT_EQ(session.screen().find("terminal is"), std::string::npos) << session.screen();

  session.resize(80, 24);
  ASSERT_TRUE(session.wait_for(NOTICE)) << session.screen();
  EXPECT_EQ(session.row(24), NOTICE);

  // Esc leaves the form; "Exit Program" is the menu's last item.
  session.keys("Escape");
  ASSERT_TRUE(session.wait_for("Exit Program")) << session.screen();
  session.keys("Up Enter");
  EXPECT_EQ(exit_status(scratch.path), "0\n");
  const std::string after = session.screen();
  const size_t box = after.find("Satellite Receive");
  ASSERT_NE(box, std::string::npos) << after;
  EXPECT_NE(after.find(std::string("console: ") + NOTICE + "\n", box), std::string::npos) << after;
}

// TERM=dumb cannot place the cursor: the menu could only be typed at blind,
// so the program ends at once, saying why.
TEST(QrcfgOnATerminal, ATerminalWithoutCursorAddressingIsRefusedWithTheReason) {
  const ScratchDirectory scratch;
  ASSERT_FALSE(scratch.path.empty());
  TmuxSession session(scratch.path, 24, "TERM=dumb");
  EXPECT_EQ(exit_status(scratch.path), "1\n");
  EXPECT_EQ(session.screen_joined().rfind("QRCFG needs a terminal that can show its screen: terminal type "
                                          "\"dumb\" cannot address the cursor.\n",
                                          0),
            0u)
      << session.screen_joined();
  EXPECT_FALSE(std::filesystem::exists(scratch.path / "Comm.DAT"));
}

}  // namespace
