// The real Quarnel program under what an attacker or an unlucky operator
// brings: hostile keyboard input, a log reader that goes away, host lines
// that are not what they were, a crash mid-delivery, a full disk, broadcast
// names chosen to forge log lines or replace the receiver's own files.
#include <gtest/gtest.h>

#include <fstream>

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

// A replay source that is not a capture file is refused like any host line
// that cannot be opened: the reason on standard error, then the driver's
// "Bad or missing UART." and exit status 1.
TEST_F(QuarnelUnderAttack, ReplayOfWhatIsNoFileIsRefusedAtStart) {
  write_settings();
  for (const std::string& source : {root_.string(), std::string("/dev/zero")}) {
    SCOPED_TRACE(source);
    fs::remove(at("output.txt"));
    fs::remove(at("error.txt"));
    QuarnelStart how;
    how.com1 = "replay:" + source;
    start(how);
    EXPECT_EQ(wait_exit(), 1) << errors();
    EXPECT_NE(errors().find("COM1 (replay:" + source + "): not a regular file"), std::string::npos)
        << errors();
    EXPECT_NE(output().find("Bad or missing UART."), std::string::npos) << output();
  }
}

// Resident memory of a running program, in kB.
long resident_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A capture is played as it is read: its size costs no memory, and files
// that cross the pieces it is read in arrive whole.
TEST_F(QuarnelUnderAttack, ReplayStreamsTheCapture) {
  const std::string body = test_body(9000, 31);
  std::string capture(11520, '\0');  // about a second at 115,200 baud: start-up is over
  for (int i = 0; i < 3; ++i) capture += framed_file("NEWS", "ZIPA", "REPLAYED.GZ", body);
  capture += std::string(2048, '\0');
  write_bytes(at("capture.bin"), capture);
  // Then a large capture of nothing but noise, sparse on disk.
  fs::resize_file(at("capture.bin"), 512ull << 20);
  write_settings();
  QuarnelStart how;
  how.com1 = "replay:" + at("capture.bin");
  start(how);
  ASSERT_TRUE(wait_until([&] { return fs::exists(at("NEWS/NEWS0002.GZ")) || !running(); }))
      << output() << errors();
  for (const char* name : {"NEWS/NEWS0000.GZ", "NEWS/NEWS0001.GZ", "NEWS/NEWS0002.GZ"})
    EXPECT_EQ(read_bytes(at(name)), body) << name;
  const long resident = resident_kb(child_);
  EXPECT_GT(resident, 0);
  EXPECT_LT(resident, 128 * 1024) << "the capture was read whole";
  ::kill(child_, SIGTERM);
  EXPECT_EQ(wait_exit(), 0) << errors();
}

}  // namespace
