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

// A service log read through a pipe whose reader goes away (`Quarnel | head
// -1`, a log collector restarting): the lines are lost, the run is not. Every
// later broadcast is filed and logged, and the run still ends in order.
TEST_F(QuarnelUnderAttack, ServiceLogReaderGoingAwayCostsLinesNotTheRun) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  write_settings();
  QuarnelStart how;
  how.output_fd = pipe_ends[1];
  start(how);
  ::close(pipe_ends[1]);
  ::fcntl(pipe_ends[0], F_SETFL, O_NONBLOCK);
  std::string first_lines;
  ASSERT_TRUE(wait_running([&] {
    char bytes[4096];
    for (ssize_t got; (got = ::read(pipe_ends[0], bytes, sizeof bytes)) > 0;)
      first_lines.append(bytes, static_cast<size_t>(got));
    return first_lines;
  })) << errors();
  ::close(pipe_ends[0]);  // the reader goes away

  const std::string first = test_body(3000, 21);
  const std::string second = test_body(5000, 22);
  ASSERT_TRUE(line_.write_all(framed_file("NEWS", "ZIPA", "FIRST.GZ", first)));
  keep_line_busy();
  ASSERT_TRUE(wait_until([&] { return fs::exists(at("NEWS/NEWS0000.GZ")) || !running(); }));
  ASSERT_TRUE(line_.write_all(framed_file("NEWS", "ZIPA", "SECOND.GZ", second)));
  ASSERT_TRUE(wait_until([&] { return fs::exists(at("NEWS/NEWS0001.GZ")) || !running(); }));
  ASSERT_TRUE(running()) << "ended by " << wait_exit(0ms);
  ::kill(child_, SIGTERM);
  EXPECT_EQ(wait_exit(), 0);

  EXPECT_EQ(read_bytes(at("NEWS/NEWS0000.GZ")), first);
  EXPECT_EQ(read_bytes(at("NEWS/NEWS0001.GZ")), second);
  const std::vector<std::string> lines = lines_of(statistics());
  ASSERT_EQ(lines.size(), 4u) << statistics();
  EXPECT_NE(lines[1].find("FIRST.GZ"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("SECOND.GZ"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("Quarnel Terminated"), std::string::npos) << lines[3];
  // The loss is said once, however many lines it cost.
  const std::string said = errors();
  const size_t at_first = said.find("standard output cannot be written");
  ASSERT_NE(at_first, std::string::npos) << said;
  EXPECT_EQ(said.find("standard output cannot be written", at_first + 1), std::string::npos) << said;
}

// A termination signal only asks for the orderly end, also when it comes
// while the end is under way: here inside the one-second pause that a
// statistics file that cannot be opened costs the closing line.
TEST_F(QuarnelUnderAttack, FurtherTerminationSignalsDuringTheEndOnlyRepeatTheRequest) {
  set(comm_.stats_dir, "C:\\NOWHERE");
  start_running();
  ::kill(child_, SIGTERM);
  std::this_thread::sleep_for(300ms);
  ::kill(child_, SIGTERM);
  std::this_thread::sleep_for(100ms);
  ::kill(child_, SIGINT);
  ::kill(child_, SIGHUP);
  EXPECT_EQ(wait_exit(), 0) << errors();
  EXPECT_EQ(lines_of(output()).back(), "Quarnel Terminated Properly") << output();
}

}  // namespace
