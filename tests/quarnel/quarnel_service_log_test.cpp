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
#include "tests/support/serial_servers.h"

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

// One run with every kind of event, its COM1 on a tcp: line to a serial
// server that goes away for a while and comes back. Each expected line is
// looked for after the one before it.
TEST_F(ServiceLog, ARunWithEveryKindOfEventLineByLine) {
  TcpLineServer server;
  ASSERT_TRUE(server.listen());
  feed_ = [&server](const std::string& bytes) { return server.write_all(bytes); };
  // A statistics file that cannot be opened costs its start line a pause of
  // a second, in which the sender's first bytes (sent as soon as the line
  // connects) fill the driver's queue: the start-up flush throws them away,
  // and says so.
  set(comm_.stats_dir, "C:\\NOWHERE");
  write_settings();
  QuarnelStart how;
  how.com1 = "tcp:127.0.0.1:" + std::to_string(server.port());
  start(how);
  ASSERT_TRUE(feed_(std::string(2000, 'x'))) << errors();
  ASSERT_TRUE(wait_running()) << output() << errors();

  const std::string body = test_body(2000, 21);
  ASSERT_TRUE(feed_(framed_file("NEWS", "ZIPA", "WANTED.GZ", body)));
  keep_line_busy();
  ASSERT_TRUE(wait_until([&] { return fs::exists(at("NEWS/NEWS0000.GZ")); })) << output();

  const std::string short_body = test_body(100, 22);
  ASSERT_TRUE(feed_(broadcast_record("NEWS", "ZIPA", "FIRST.GZ", 100, "TOP") + short_body +
                    broadcast_record("NEWS", "ZIPA", "OTHER.GZ", 100, "BOT")));
  ASSERT_TRUE(wait_output("file aborted")) << output();
  // A body longer than the ring is dropped once it has come in.
  ASSERT_TRUE(feed_(broadcast_record("NEWS", "ZIPA", "HUGE.GZ", 300000, "TOP") + test_body(310000, 24)));
  ASSERT_TRUE(wait_output("reason=too-large")) << output();

  // The server goes away: one "lost" however many tries are refused, and
  // SIGUSR1 meanwhile shows the line down (the run goes on).
  stop_filler();
  server.go_away();
  ASSERT_TRUE(wait_output("line lost")) << output();
  std::this_thread::sleep_for(1000ms);
  ::kill(child_, SIGUSR1);
  ASSERT_TRUE(wait_output("statistics ")) << output();
  ASSERT_TRUE(running()) << errors();
  ASSERT_TRUE(server.listen());
  ASSERT_TRUE(wait_output("line reopened")) << output();

  // A file in flight when the run ends.
  ASSERT_TRUE(feed_(broadcast_record("FIDO", "ZIPB", "PARTIAL.ZIP", 5000, "TOP") + test_body(1000, 23)));
  std::this_thread::sleep_for(500ms);
  ::kill(child_, SIGTERM);
  ASSERT_EQ(wait_exit(), 0) << errors();

  const std::string log = output();
  const std::vector<std::string> lines = service_texts(log);
  const std::string line = "port=COM1 line=tcp:127.0.0.1:" + std::to_string(server.port());
  const std::string no_log_file = "Cannot open log file\\. path=" + directory() +
                                  "/NOWHERE/quarnel\\.sta reason=\"No such file or directory\"";
  const std::string counters = "written=1 errors=1 dumped=[2-9][0-9]* bytes=[1-9][0-9]*";
  const std::string expected[] = {
      "start version=v1\\.042b directory=" + directory() +
          " port=COM1 address=0x3F8 line=tcp:127\\.0\\.0\\.1:[0-9]+ kind=tcp rate=115200 frame=8N1 uart=16550a "
          "system_type=" + comm_.system_type,
      "destination type=NEWS suffix=GZ path=" + directory() + "/NEWS",
      "destination type=FIDO suffix=XXX path=" + directory() + "/FIDO",
      "line opened " + line + " kind=tcp",
      no_log_file,
      "start-up flush discarded bytes=[1-9][0-9]*",
      "Unknown/Unwanted file format \\(TEST\\), Dumping file!",
      "file dumped reason=unaccepted-type name=UNWANTED\\.TXT type=TEST length=10",
      "file written path=" + directory() + "/NEWS/NEWS0000\\.GZ type=NEWS code=ZIPA name=WANTED\\.GZ length=2000",
      no_log_file,
      "Jumping over header: incorrect foot print \\| unexpected filename",
      "file aborted name=FIRST\\.GZ type=NEWS length=100 reason=\"incorrect foot print \\| unexpected filename\"",
      no_log_file,
      "File is too large for buffer!",
      "file dumped reason=too-large name=HUGE\\.GZ type=NEWS length=300000",
      "line lost " + line + " reason=\"closed by the far end\"",
      "statistics " + counters + " ring_high_water=[1-9][0-9]* line=lost line_lost_at=[-0-9T:+]+ uptime=[0-9]+s "
          "type\\.NEWS=1",
      "line reopened " + line + " down=[0-9]+s",
      "file lost at the end name=PARTIAL\\.ZIP type=FIDO received=[1-9][0-9]* length=5000",
      "end reason=signal " + counters + " run_time=[0-9]+s",
      "Quarnel Terminated Properly",
  };
  size_t at_line = 0;
  for (const std::string& wanted : expected) {
    const std::regex pattern(wanted);
    while (at_line < lines.size() && !std::regex_match(lines[at_line], pattern)) ++at_line;
    ASSERT_LT(at_line, lines.size()) << "no line after the one before matches: " << wanted << "\n" << log;
    ++at_line;
  }
  // Once each, whatever the retries while the server was away; the end is
  // the log's last line.
  for (const char* once : {"line opened ", "line lost ", "line reopened ", "start-up flush "})
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& text) { return text.rfind(once, 0) == 0; }),
              1)
        << once << "\n" << log;
  EXPECT_EQ(at_line, lines.size()) << log;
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
