// Host lines behind COM1 with the interrupt thread running: a pty (as the
// end-to-end tests wire it), TCP, a replayed capture, and the ways a line can
// fail to open.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/host_time.h"
#include "platform/cpu/interrupt_thread.h"
#include "platform/cpu/wake.h"
#include "platform/pc.h"
#include "tests/support/port_helper.h"
#include "tests/support/file_bytes.h"
#include "tests/support/pty_pair.h"
#include "tests/support/serial_servers.h"

namespace {

namespace fs = std::filesystem;
using port_helper::COM1;

// Sanitizers run the path many times slower.
#if defined(__SANITIZE_THREAD__)
constexpr size_t BULK_BYTES = 1u * 1000 * 1000;
#elif defined(__SANITIZE_ADDRESS__)
// Under the sanitizers the bulk test moves fewer bytes, 8 MB with the address sanitizer and 1 MB
// with the thread sanitizer, so it still ends within its 300 s deadline.
constexpr size_t BULK_BYTES = 8u * 1000 * 1000;
#else
constexpr size_t BULK_BYTES = 100u * 1000 * 1000;
#endif

// The (i >> 9) term moves the sequence by one every 512 bytes, so it does not simply repeat every
// 256: pattern(0) is 0 but pattern(512) is 1, and a repeated or shifted block shows up as a wrong
// byte.
uint8_t pattern(size_t i) { return static_cast<uint8_t>((i * 131 + (i >> 9)) & 0xFF); }

// Standard error into a file while the machine runs, to read its messages.
struct StderrCapture {
  // Standard error is moved into this file for as long as the object lives; saved holds the
  // original descriptor 2 so the destructor can put it back.
  fs::path file;
  int saved = -1;
  explicit StderrCapture(const fs::path& dir) : file(dir / "stderr.txt") {
    // Flushing before the dup2 sends anything already buffered to the old target, not into the
    // capture.
    std::fflush(stderr);
    saved = dup(2);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
  }
  std::string text() {
    std::fflush(stderr);
    return read_file_bytes(file);
  }
  ~StderrCapture() {
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
  }
};

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The next search starts one past the last match, so overlapping matches are each counted.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Every test starts from a reset machine with its own directory, named from the process id and the
// test name so parallel runs do not collide.
struct HostLineFixture : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    pc_reset();
    dir = fs::temp_directory_path() /
          ("quarnel_hw_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    // All four lines are set to "none" so that only the line a test sets for COM1 is opened;
    // QUARNEL_UART is unset so the default model is used unless a test asks otherwise.
    for (const char* name : {"QUARNEL_COM1", "QUARNEL_COM2", "QUARNEL_COM3", "QUARNEL_COM4"}) {
      setenv(name, "none", 1);
    }
    unsetenv("QUARNEL_UART");
  }
  void TearDown() override {
    // Power off comes before the reset and the removal of the directory, so the line stops before
    // the files it may use are deleted.
    pc_power_off();
    pc_reset();
    fs::remove_all(dir);
  }
  void power_on_com1(const std::string& line_setting) {
    // The variable must be set before pc_power_on, the point at which these tests expect COM1's
    // line to be opened.
    setenv("QUARNEL_COM1", line_setting.c_str(), 1);
    pc_power_on();
  }
};

TEST_F(HostLineFixture, PtyBytesArriveInOrderAndRtsHoldsThemBack) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  power_on_com1(pty.slave);
  // The modem control value has DTR and OUT2 but no RTS, so the UART must leave arriving bytes in
  // the host line.
  port_helper::open(1, 0x03, 0xC1, MCR_DTR | MCR_OUT2);  // RTS low
  std::string sent;
  for (int i = 0; i < 3000; ++i) sent.push_back(static_cast<char>(pattern(i)));
  ASSERT_TRUE(pty.write_all(sent));
  ASSERT_TRUE(pc_settle());
  // The 0.1 s pause gives the pty bytes time to reach the line between two settles; head still at
  // 0 then shows nothing was taken.
  usleep(100000);
  ASSERT_TRUE(pc_settle());
  EXPECT_EQ(port_helper::head.load(), 0u) << "no byte taken while RTS is low";
  // Raising RTS releases the held bytes, and all 3000 must then arrive in order.
  port_helper::set_mcr(MCR_DTR | MCR_RTS | MCR_OUT2);
  std::string got = port_helper::receive(sent.size());
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent) << "bytes out of order or changed";
}

TEST_F(HostLineFixture, PtyBulkTransferWithCpuFlagToggledLosesNothing) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  power_on_com1(pty.slave);
  port_helper::open();
  // The writer sends 64 KiB chunks; the last is cut short by the resize, so 1,000,000 bytes go as
  // 15 full chunks and one of 16,960.
  std::thread writer([&] {
    std::string chunk(65536, '\0');
    for (size_t sent = 0; sent < BULK_BYTES; sent += chunk.size()) {
      chunk.resize(std::min(chunk.size(), BULK_BYTES - sent));
      for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(pattern(sent + i));
      ASSERT_TRUE(pty.write_all(chunk));
    }
  });
  size_t received = 0, wrong = 0;
  // The deadline is 300 seconds, so a stall fails the test instead of hanging it.
  int64_t deadline = host_now_ns() + 300LL * 1000000000;
  while (received < BULK_BYTES && host_now_ns() < deadline) {
    // The driver's habit: interrupts off around each read-and-write of the MCR.
    for (int i = 0; i < 4; ++i) {
      cpu_disable_interrupts();
      // The MCR is read and written back unchanged, so the only effect is the CPU's interrupt flag
      // going off and on while bytes stream in.
      io_out(COM1 + UART_MCR, io_in(COM1 + UART_MCR));
      cpu_enable_interrupts();
    }
    // Each byte taken is checked against the pattern at its position in the stream, so a drop, a
    // duplicate or a reorder counts as wrong.
    for (char c : port_helper::take()) {
      if (static_cast<uint8_t>(c) != pattern(received)) ++wrong;
      ++received;
    }
  }
  writer.join();
  EXPECT_EQ(received, BULK_BYTES);
  EXPECT_EQ(wrong, 0u);
}

TEST_F(HostLineFixture, PtyModemLinesAreReadyAndLoopBackWorks) {
  Pty pty;
  power_on_com1(pty.slave);
  port_helper::open();
  EXPECT_EQ(io_in(COM1 + UART_MSR) & 0xF0, MSR_CTS | MSR_DSR | MSR_DCD) << "a pty counts as ready";
  cpu_disable_interrupts();
  // 0x1A is loop-back, OUT2 and RTS; in loop-back RTS shows as CTS (0x10) and OUT2 as DCD (0x80),
  // with DTR and OUT1 off, giving 0x90.
  io_out(COM1 + UART_MCR, 0x1A);  // the driver's loop-back test
  EXPECT_EQ(io_in(COM1 + UART_MSR) & 0xF0, 0x90);
  io_out(COM1 + UART_MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
  cpu_enable_interrupts();
}

TEST_F(HostLineFixture, SpeedAndFrameReachTheTtyAndTheTtyIsLocked) {
  Pty pty;
  power_on_com1(pty.slave);
  // 9600 baud, 8 data bits, 2 stop bits. (A pty forces 8 bits without
  // parity whatever it is asked for, so word length and parity cannot be
  // seen here.)
  port_helper::open(12, 0x07);
  ASSERT_TRUE(pc_settle());
  int other = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  // The line may hold the tty in exclusive mode, which refuses a second open unless the process is
  // root; the test is then skipped rather than failed.
  if (other < 0) GTEST_SKIP() << "second open refused (exclusive mode, not root)";
  termios seen;
  ASSERT_EQ(tcgetattr(other, &seen), 0);
  EXPECT_EQ(cfgetospeed(&seen), B9600);
  EXPECT_TRUE(seen.c_cflag & CSTOPB);
  EXPECT_TRUE(seen.c_cflag & CLOCAL);
  EXPECT_FALSE(seen.c_cflag & CRTSCTS) << "flow control is RTS from the driver, not the kernel";
  EXPECT_FALSE(seen.c_lflag & (ICANON | ECHO));
  // The line holds an exclusive flock on the tty, so a non-blocking request from another
  // descriptor must fail.
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0) << "a second user must find the port locked";
  close(other);
}

// A pty has no RTS wire: flow control going up and down must not set the
// terminal's settings again (a terminal-settings call each time), while a
// new speed still reaches it.
TEST_F(HostLineFixture, RtsOnAPtyLeavesTheTerminalSettingsAlone) {
  Pty pty;
  power_on_com1(pty.slave);
  port_helper::open(12, 0x07);  // 9600 baud
  ASSERT_TRUE(pc_settle());
  int other = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (other < 0) GTEST_SKIP() << "second open refused (exclusive mode, not root)";
  termios marked;
  ASSERT_EQ(tcgetattr(other, &marked), 0);
  // The speed is changed to 1200 from outside; if an RTS change set the terminal's settings again,
  // the speed would read 9600 afterwards.
  cfsetispeed(&marked, B1200);
  cfsetospeed(&marked, B1200);
  ASSERT_EQ(tcsetattr(other, TCSANOW, &marked), 0);
  for (int i = 0; i < 3; ++i) {
    port_helper::set_mcr(MCR_DTR | MCR_OUT2);
    ASSERT_TRUE(pc_settle());
    port_helper::set_mcr(MCR_DTR | MCR_RTS | MCR_OUT2);
    ASSERT_TRUE(pc_settle());
  }
  termios seen;
  ASSERT_EQ(tcgetattr(other, &seen), 0);
  EXPECT_EQ(cfgetospeed(&seen), B1200) << "an RTS change set the terminal's settings again";

  cpu_disable_interrupts();
  // With DLAB set, registers 0 and 1 hold the divisor: 115200 / 6 = 19200; writing LCR 0x07 then
  // clears DLAB and keeps 8 data bits with two stop bits.
  io_out(COM1 + UART_LCR, LCR_DLAB);
  io_out(COM1 + UART_DLL, 6);  // 19,200 baud
  io_out(COM1 + UART_DLM, 0);
  io_out(COM1 + UART_LCR, 0x07);
  cpu_enable_interrupts();
  ASSERT_TRUE(pc_settle());
  ASSERT_EQ(tcgetattr(other, &seen), 0);
  EXPECT_EQ(cfgetospeed(&seen), B19200) << "a new speed must still reach the pty";
  close(other);
}

TEST_F(HostLineFixture, LineThatCannotOpenLeavesUartAbsentAndSaysWhyOnce) {
  Pty busy;
  // This descriptor takes the exclusive flock first, so the line's own open of the same tty meets
  // a busy port.
  int holder = ::open(busy.slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  // Each case is a line that cannot open and a piece of the reason its message must contain; the
  // local port is taken as a free one, so nothing listens there.
  const struct {
    std::string line_setting;
    const char* reason;
  } cases[] = {
      {(dir / "no-such-tty").string(), "No such file or directory"},
      {busy.slave, "port busy"},
      {"tcp:127.0.0.1:" + std::to_string(free_local_port()), "Connection refused"},
      {"tcp:no-port", "tcp:HOST:PORT"},
      {"replay:" + (dir / "missing.cap").string(), "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line_setting);
    std::string text;
    {
      StderrCapture capture(dir);
      power_on_com1(c.line_setting);
      // With the line unopened the UART is absent: every register reads 0xFF and a write to LCR
      // does not stick.
      EXPECT_EQ(io_in(COM1 + UART_LSR), 0xFF);
      EXPECT_EQ(io_in(COM1 + UART_SCR), 0xFF);
      io_out(COM1 + UART_LCR, 0);
      EXPECT_EQ(io_in(COM1 + UART_LCR), 0xFF) << "the driver's presence test fails";
      // Power off comes before the capture is read, so every message from this power-on is in the
      // file and the next case starts from a fresh power-on.
      pc_power_off();
      text = capture.text();
    }
    // Exactly one message per failed line, not one per register access.
    EXPECT_EQ(count_of(text, "COM1 ("), 1u) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    EXPECT_NE(text.find("QUARNEL_COM1"), std::string::npos) << text;
    EXPECT_NE(text.find("(" + c.line_setting + ")"), std::string::npos) << "names the device: " << text;
  }
  close(holder);
}

TEST_F(HostLineFixture, ExitWithTheThreadRunningGivesTheTtyBack) {
  Pty pty;
  int watcher = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(watcher, 0);
  termios before;
  ASSERT_EQ(tcgetattr(watcher, &before), 0);
  // Canonical mode and echo are turned on first, so they can only be on afterwards if the line
  // restored them when the child exited.
  before.c_lflag |= ICANON | ECHO;
  ASSERT_EQ(tcsetattr(watcher, TCSANOW, &before), 0);
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must share this pty
  // The child exits with status 3 while the interrupt thread still runs; the parent then checks
  // that this exit gave back both the terminal settings and the lock.
  EXPECT_EXIT(
      {
        power_on_com1(pty.slave);
        port_helper::open();
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "");
  termios after;
  ASSERT_EQ(tcgetattr(watcher, &after), 0);
  EXPECT_TRUE(after.c_lflag & ICANON) << "termios not restored";
  EXPECT_TRUE(after.c_lflag & ECHO);
  EXPECT_EQ(flock(watcher, LOCK_EX | LOCK_NB), 0) << "lock not released";
  close(watcher);
}

TEST_F(HostLineFixture, NoneLeavesTheAddressEmptyWithoutAMessage) {
  StderrCapture capture(dir);
  power_on_com1("none");
  EXPECT_EQ(io_in(COM1 + UART_IIR), 0xFF);
  // 0x2F8 is the usual COM2 base, also set to "none" by the fixture, so it too must read as
  // absent.
  EXPECT_EQ(io_in(0x2F8 + UART_IIR), 0xFF);
  EXPECT_EQ(capture.text(), "");
}

TEST_F(HostLineFixture, UartModelChosenByEnvironment) {
  const struct {
    const char* name;
    bool scratch;
    bool fifo;
  } cases[] = {{"8250", false, false}, {"16450", true, false}, {"16550A", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    setenv("QUARNEL_UART", c.name, 1);
    power_on_com1(pty.slave);
    io_out(COM1 + UART_SCR, 0x42);
    EXPECT_EQ(io_in(COM1 + UART_SCR) == 0x42, c.scratch);
    io_out(COM1 + UART_FCR, 0xC1);
    EXPECT_EQ((io_in(COM1 + UART_IIR) & 0xC0) == 0xC0, c.fifo);
    // Each model needs its own power-on with the new environment, so the machine is powered off
    // before the next case.
    pc_power_off();
  }
}

TEST_F(HostLineFixture, VanishedTtyIsReopenedWhenItReturns) {
  // The first pty is held by pointer so it can be destroyed in the middle of the test, standing
  // for an unplugged adapter.
  auto first = std::make_unique<Pty>();
  fs::path link = dir / "ttyUSB0";
  // The line is named by the symlink, so pointing the link at a new pty gives the same path a new
  // device.
  fs::create_symlink(first->slave, link);
  power_on_com1(link.string());
  port_helper::open();
  ASSERT_TRUE(first->write_all("before"));
  EXPECT_EQ(port_helper::receive(6), "before");

  first.reset();  // the adapter is unplugged
  Pty second;     // and comes back
  fs::remove(link);
  fs::create_symlink(second.slave, link);
  std::string got;
  int64_t deadline = host_now_ns() + 20LL * 1000000000;
  // A single 'x' is written on each pass until something arrives, and only 'x' may arrive, since
  // nothing else is written to the second pty.
  while (got.empty() && host_now_ns() < deadline) {
    ASSERT_TRUE(second.write_all("x"));  // bytes sent before the reopen stay in the kernel until it is read
    got += port_helper::receive(1, 300);
  }
  EXPECT_FALSE(got.empty()) << "the line was not reopened";
  EXPECT_EQ(got.find_first_not_of('x'), std::string::npos);
}

TEST_F(HostLineFixture, TcpLineCarriesBothWaysAndReconnects) {
  int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The address has port 0, so the kernel picks a free port, which getsockname then reads back.
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(server, 4), 0);
  socklen_t size = sizeof address;
  getsockname(server, reinterpret_cast<sockaddr*>(&address), &size);
  power_on_com1("tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
  port_helper::open();  // first access connects
  // This accept can only succeed after the open above has made the line connect.
  int peer = accept(server, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  ASSERT_EQ(write(peer, "from server", 11), 11);
  EXPECT_EQ(port_helper::receive(11), "from server");
  // DCD is set while the TCP connection is up.
  EXPECT_EQ(io_in(COM1 + UART_MSR) & MSR_DCD, MSR_DCD);

  for (char c : std::string("to server")) {
    while (!(io_in(COM1 + UART_LSR) & LSR_THRE)) usleep(1000);
    io_out(COM1 + UART_THR, static_cast<uint8_t>(c));
  }
  std::string echoed;
  char buffer[64];
  // TCP may deliver the nine bytes in several pieces, so reads go on until all have come.
  while (echoed.size() < 9) {
    ssize_t got = read(peer, buffer, sizeof buffer);
    ASSERT_GT(got, 0);
    echoed.append(buffer, static_cast<size_t>(got));
  }
  EXPECT_EQ(echoed, "to server");

  close(peer);  // the serial server drops the connection
  // The accept returns only once the line has noticed the drop and connected again.
  int again = accept(server, nullptr, nullptr);
  ASSERT_GE(again, 0) << "no reconnect";
  ASSERT_EQ(write(again, "again", 5), 5);
  EXPECT_EQ(port_helper::receive(5), "again");
  close(again);
  close(server);
}

// The events COM1's line has raised since they were last taken, one text each.
std::vector<std::string> line_events() {
  // NAMES is indexed directly by event.change, and an event with a non-empty reason is shown as
  // its name, a space and the reason.
  static const char* const NAMES[] = {"opened", "lost", "reopened"};
  std::vector<std::string> events;
  // The loop takes every pending event, so each call returns only what was raised since the last.
  for (HostLineEvent event; pc_com_line_event(COM1, event);)
    events.push_back(std::string(NAMES[event.change]) + (event.reason[0] ? " " + std::string(event.reason) : ""));
  return events;
}

// A server that goes away (connection dropped, then refused through several
// back-off steps), then takes each connection only to drop it at once (its
// device missing), then comes back for good: one loss and one return, never
// a line per try.
TEST_F(HostLineFixture, ALineDownForManyTriesSaysLostOnceAndReopenedOnce) {
  int server = listen_on(0);
  ASSERT_GE(server, 0);
  const uint16_t port = port_of(server);
  power_on_com1("tcp:127.0.0.1:" + std::to_string(port));
  port_helper::open();
  int peer = accept(server, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  EXPECT_EQ(line_events(), std::vector<std::string>{"opened"});
  EXPECT_EQ(pc_com_line_status(COM1).state, LINE_UP);

  const time_t dropped_at = time(nullptr);
  // The wake count taken before the drop shows whether the loss woke the program to log it.
  const uint32_t wakes_before = pc_wake_count();
  close(peer);
  close(server);
  usleep(800 * 1000);  // tries at 0.1, 0.3 and 0.7 s are refused
  EXPECT_NE(pc_wake_count(), wakes_before) << "the loss did not wake the program to log it";
  const HostLineStatus down = pc_com_line_status(COM1);
  EXPECT_NE(down.state, LINE_UP);
  // down_since must fall within one second of the moment the connection was closed.
  EXPECT_GE(down.down_since, dropped_at);
  EXPECT_LE(down.down_since, dropped_at + 1);

  // Listening again on the same port lets the line's retries reach the server without any change
  // to its setting.
  server = listen_on(port);
  ASSERT_GE(server, 0);
  const int64_t flapping_until = host_now_ns() + 8LL * 1000000000;
  int dropped = 0;
  // Each accepted connection is closed at once, so the line connects and is dropped again; two
  // such drops show it is still retrying.
  while (dropped < 2 && host_now_ns() < flapping_until) {
    pollfd waiting{server, POLLIN, 0};
    if (poll(&waiting, 1, 50) <= 0) continue;
    close(accept(server, nullptr, nullptr));
    ++dropped;
  }
  ASSERT_EQ(dropped, 2) << "the line was not tried again while the server dropped it";
  // Across the refused tries and the two drops only the first loss is reported, with no event for
  // each try.
  EXPECT_EQ(line_events(), std::vector<std::string>{"lost closed by the far end"});
  EXPECT_NE(pc_com_line_status(COM1).state, LINE_UP);

  peer = accept(server, nullptr, nullptr);  // back for good
  ASSERT_GE(peer, 0);
  ASSERT_EQ(write(peer, "back", 4), 4);
  EXPECT_EQ(port_helper::receive(4), "back");
  std::vector<std::string> events;
  const int64_t deadline = host_now_ns() + 5LL * 1000000000;
  // The reopened event may be raised after the data arrives, so events are polled every 20 ms for
  // up to 5 s.
  while (events.empty() && host_now_ns() < deadline) {
    usleep(20 * 1000);
    events = line_events();
  }
  EXPECT_EQ(events, std::vector<std::string>{"reopened"});
  EXPECT_EQ(pc_com_line_status(COM1).state, LINE_UP);
  close(peer);
  close(server);
}

TEST_F(HostLineFixture, ReplayIsPacedAtTheLineRate) {
  const size_t bytes = 200;  // about 0.21 s at 9600 baud 8N1
  std::string capture;
  for (size_t i = 0; i < bytes; ++i) capture.push_back(static_cast<char>(pattern(i)));
  fs::path file = dir / "capture.bin";
  std::ofstream(file, std::ios::binary) << capture;
  power_on_com1("replay:" + file.string());
  int64_t start = host_now_ns();
  // Divisor 12 with LCR 0x03 is 9600 baud 8N1, ten bits a byte or 960 bytes a second; the 1100
  // limit leaves about 15% above that.
  port_helper::open(12, 0x03);
  std::string got = port_helper::receive(bytes);
  // The time is counted from before the port is opened, so it includes the open as well as the 200
  // bytes.
  double seconds = static_cast<double>(host_now_ns() - start) / 1e9;
  EXPECT_TRUE(got == capture);
  double rate = static_cast<double>(bytes) / seconds;
  EXPECT_LT(rate, 1100.0) << "faster than 9600 baud allows";
  EXPECT_GT(rate, 100.0) << "far slower than the line rate";
}

}  // namespace
