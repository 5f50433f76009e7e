// The service log of a headless run, line by line, and the receiver under a
// service manager: readiness, status, watchdog and stopping on the notify
// socket.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <fstream>
#include <regex>

#include "headless_quarnel.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class ServiceLog : public HeadlessQuarnel {
 protected:
  // The first line from `from` on that starts with `prefix`; lines.size()
  // when there is none.
  static size_t find_line(const std::vector<std::string>& lines, const std::string& prefix, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i)
      if (lines[i].rfind(prefix, 0) == 0) return i;
    return lines.size();
  }

  bool wait_output(const std::string& text) {
    return wait_until([&] { return output().find(text) != std::string::npos || !running(); });
  }

  std::string directory() const { return fs::canonical(at(".")).string(); }
};

TEST_F(ServiceLog, ARunWithEveryKindOfEventLineByLine) {
  // A statistics file that cannot be opened costs its start line a pause of
  // a second, in which the sender's first bytes fill the driver's queue: the
  // start-up flush throws them away, and says so.
  set(comm_.stats_dir, "C:\\NOWHERE");
  write_settings();
  ASSERT_TRUE(line_.write_all(std::string(2000, 'x')));
  start({});
  ASSERT_TRUE(wait_running()) << output() << errors();

  const std::string body = test_body(2000, 21);
  ASSERT_TRUE(line_.write_all(framed_file("NEWS", "ZIPA", "WANTED.GZ", body)));
  keep_line_busy();
  ASSERT_TRUE(wait_until([&] { return fs::exists(at("NEWS/NEWS0000.GZ")); })) << output();

  const std::string short_body = test_body(100, 22);
  ASSERT_TRUE(line_.write_all(broadcast_record("NEWS", "ZIPA", "FIRST.GZ", 100, "TOP") + short_body +
                              broadcast_record("NEWS", "ZIPA", "OTHER.GZ", 100, "BOT")));
  ASSERT_TRUE(wait_output("file aborted")) << output();

  // SIGUSR1: a statistics line, and the run goes on.
  ::kill(child_, SIGUSR1);
  ASSERT_TRUE(wait_output("statistics ")) << output();
  ASSERT_TRUE(running()) << errors();

  // A file in flight when the run ends.
  stop_filler();
  ASSERT_TRUE(line_.write_all(broadcast_record("FIDO", "ZIPB", "PARTIAL.ZIP", 5000, "TOP") +
                              test_body(1000, 23)));
  std::this_thread::sleep_for(500ms);
  ::kill(child_, SIGTERM);
  ASSERT_EQ(wait_exit(), 0) << errors();

  const std::vector<std::string> lines = service_texts(output());
  const std::string log = output();
  ASSERT_GE(lines.size(), 8u) << log;
  char start[512];
  std::snprintf(start, sizeof start,
                "start version=v1.042b directory=%s port=COM1 address=0x3F8 line=%s kind=tty rate=115200 "
                "frame=8N1 uart=16550a system_type=%s",
                directory().c_str(), line_.device().c_str(), comm_.system_type);
  EXPECT_EQ(lines[0], start) << log;
  EXPECT_EQ(lines[1], "destination type=NEWS suffix=GZ path=" + directory() + "/NEWS") << log;
  EXPECT_EQ(lines[2], "destination type=FIDO suffix=XXX path=" + directory() + "/FIDO") << log;
  const size_t flushed = find_line(lines, "start-up flush discarded bytes=");
  ASSERT_NE(flushed, lines.size()) << log;
  EXPECT_TRUE(std::regex_match(lines[flushed], std::regex("start-up flush discarded bytes=[1-9][0-9]*"))) << log;

  const size_t dumped = find_line(lines, "file dumped reason=unaccepted-type name=UNWANTED.TXT type=TEST length=10");
  ASSERT_NE(dumped, lines.size()) << log;
  EXPECT_EQ(lines[dumped - 1], "Unknown/Unwanted file format (TEST), Dumping file!") << log;
  const size_t written = find_line(lines, "file written ", dumped);
  ASSERT_NE(written, lines.size()) << log;
  EXPECT_EQ(lines[written], "file written path=" + directory() +
                                "/NEWS/NEWS0000.GZ type=NEWS code=ZIPA name=WANTED.GZ length=2000")
      << log;
  const size_t aborted = find_line(lines, "file aborted ", written);
  ASSERT_NE(aborted, lines.size()) << log;
  EXPECT_EQ(lines[aborted - 1], "Jumping over header: incorrect foot print | unexpected filename") << log;
  EXPECT_EQ(lines[aborted],
            "file aborted name=FIRST.GZ type=NEWS length=100 reason=\"incorrect foot print | unexpected filename\"")
      << log;
  const size_t statistics = find_line(lines, "statistics ", aborted);
  ASSERT_NE(statistics, lines.size()) << log;
  EXPECT_TRUE(std::regex_match(lines[statistics],
                               std::regex("statistics written=1 errors=1 dumped=[1-9][0-9]* bytes=[1-9][0-9]* "
                                          "ring_high_water=[1-9][0-9]* uptime=[0-9]+s type.NEWS=1")))
      << lines[statistics];

  ASSERT_GE(lines.size(), 3u);
  const size_t end = lines.size();
  EXPECT_TRUE(std::regex_match(lines[end - 3], std::regex("file lost at the end name=PARTIAL.ZIP type=FIDO "
                                                          "received=[1-9][0-9]* length=5000")))
      << log;
  EXPECT_TRUE(std::regex_match(lines[end - 2],
                               std::regex("end reason=signal written=1 errors=1 dumped=[1-9][0-9]* "
                                          "bytes=[1-9][0-9]* run_time=[0-9]+s")))
      << log;
  EXPECT_EQ(lines[end - 1], "Quarnel Terminated Properly") << log;
}

// Into the journal the lines go without time stamps (it has its own) and
// with their syslog priorities, so that "journalctl -p warning" finds every
// loss.
TEST_F(ServiceLog, TheJournalGetsPrioritiesInsteadOfTimeStamps) {
  const std::string output_path = at("output.txt");
  const int out = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(out, 0);
  struct stat status = {};
  ASSERT_EQ(::fstat(out, &status), 0);
  const std::string journal = "JOURNAL_STREAM=" + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  QuarnelStart how;
  how.environment = {journal};
  how.output_fd = out;
  write_settings();
  // The program's copy of the descriptor survives exec; this one is closed.
  start(how);
  ::close(out);
  ASSERT_TRUE(wait_running()) << output() << errors();
  ::kill(child_, SIGTERM);
  ASSERT_EQ(wait_exit(), 0) << errors();
  const std::vector<std::string> lines = lines_of(output());
  ASSERT_GE(lines.size(), 5u) << output();
  EXPECT_EQ(lines[0].rfind("<6>start version=", 0), 0u) << output();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "<4>Unknown/Unwanted file format (TEST), Dumping file!"),
            lines.end())
      << output();
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& line) { return line.rfind("<4>file dumped ", 0) == 0; }),
            lines.end())
      << output();
  EXPECT_EQ(lines.back(), "<6>Quarnel Terminated Properly") << output();
}

// A datagram socket in the test directory standing in for the service
// manager's notify socket.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~NotifySocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  // The messages that arrive within `period`.
  std::vector<std::string> collect(std::chrono::milliseconds period) {
    std::vector<std::string> messages;
    const auto end = std::chrono::steady_clock::now() + period;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return messages;
      pollfd ready = {fd_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got > 0) messages.emplace_back(buffer, static_cast<size_t>(got));
    }
  }

  // Waits up to `limit` for a message that starts with `prefix`; the
  // messages seen on the way are added to `seen`.
  bool wait_for(const std::string& prefix, std::vector<std::string>& seen,
                std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      for (const std::string& message : collect(50ms)) {
        seen.push_back(message);
        if (message.rfind(prefix, 0) == 0) return true;
      }
    }
    return false;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

size_t count_of(const std::vector<std::string>& messages, const std::string& message) {
  return static_cast<size_t>(std::count(messages.begin(), messages.end(), message));
}

TEST_F(ServiceLog, TheServiceManagerHearsReadyStatusWatchdogAndStopping) {
  NotifySocket manager(at("notify"));
  ASSERT_TRUE(manager.ok());
  const std::string stall = at("stall");
  QuarnelStart how;
  how.environment = {"NOTIFY_SOCKET=" + at("notify"), "WATCHDOG_USEC=200000", "QUARNEL_TEST_STALL_FILE=" + stall};
  write_settings();
  start(how);
  std::vector<std::string> seen;
  ASSERT_TRUE(manager.wait_for("READY=1", seen)) << output() << errors();
  ASSERT_TRUE(wait_running()) << output() << errors();

  // Pings at half the interval while the main loop runs.
  const std::vector<std::string> running_pings = manager.collect(1000ms);
  EXPECT_GE(count_of(running_pings, "WATCHDOG=1"), 4u);
  EXPECT_LE(count_of(running_pings, "WATCHDOG=1"), 12u);

  // The counters after each file.
  ASSERT_TRUE(line_.write_all(framed_file("NEWS", "ZIPA", "STATUS.GZ", test_body(500, 31))));
  keep_line_busy();
  ASSERT_TRUE(manager.wait_for("STATUS=written=1 ", seen)) << testing::PrintToString(seen);

  // A main loop that stands still sends no more pings; they come back when
  // it moves again.
  { std::ofstream(stall.c_str()) << "stall"; }
  manager.collect(300ms);
  EXPECT_EQ(count_of(manager.collect(1000ms), "WATCHDOG=1"), 0u);
  fs::remove(stall);
  EXPECT_GE(count_of(manager.collect(1000ms), "WATCHDOG=1"), 3u);

  ::kill(child_, SIGTERM);
  seen.clear();
  EXPECT_TRUE(manager.wait_for("STOPPING=1", seen)) << testing::PrintToString(seen);
  EXPECT_EQ(wait_exit(), 0) << errors();
}

}  // namespace
