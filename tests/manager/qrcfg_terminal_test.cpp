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

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The program in a tmux server of our own, killed at the end.
class TmuxSession {
 public:
  explicit TmuxSession(const std::filesystem::path& directory) {
    unsetenv("TMUX");  // a server of our own even when the tests run inside tmux
    server_.program = TMUX_PROGRAM;
    server_.socket = "qrcfg-test-" + std::to_string(getpid());
    const std::string program = std::string(QRCFG_PROGRAM) + "; echo $? > status; sleep 600";
    server_.run("-f /dev/null new-session -d -x 80 -y 25 -c " + quoted(directory.string()) + " " +
                quoted(program));
  }
  ~TmuxSession() { server_.run("kill-server"); }

  std::string screen() { return server_.screen(); }
  std::string screen_with_colours() { return server_.screen(true); }
  void keys(const std::string& names) { server_.run("send-keys " + names); }

  // Waits (generously: a loaded machine may be slow) for the screen to show text.
  bool wait_for(const std::string& text) { return server_.wait_for(text, 300, std::chrono::milliseconds(100)); }

 private:
  TmuxServer server_;
};

TEST(QrcfgOnATerminal, NewBaudRateSavedWithF10AndTheProgramLeftThroughItsMenu) {
  std::string pattern = (std::filesystem::temp_directory_path() / "qrcfg-terminal-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path directory = pattern;
  struct Removal {
    std::filesystem::path path;
    ~Removal() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } removal{directory};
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
    for (int i = 0; i < 300 && !std::filesystem::exists(directory / "status"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(session.wait_for("Quarnel")) << session.screen();
    EXPECT_EQ(read_file_bytes(directory / "status"), "0\n");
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

}  // namespace
