// COM1 on rfc2217:127.0.0.1:PORT, driven by the serial driver with the
// interrupt thread running, against real servers started here: pyserial's
// RFC 2217 server around a port that reports what it is told, ser2net
// serving a socat pty, and a hostile server that plays a script.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/pc.h"
#include "platform/machine/uart.h"
#include "tests/serial/pty_stream.h"
#include "tests/support/serial_servers.h"
#include "tests/support/telnet_bytes.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr size_t SER2NET_BYTES = 64 * 1024;
#else
constexpr size_t SER2NET_BYTES = 512 * 1024;
#endif

std::string as_text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Bodies of every value, and long runs of 0xFF (Telnet's IAC).
std::string awkward_bytes(size_t count, uint32_t seed) {
  std::string bytes = as_text(random_bytes(count, seed));
  for (size_t at = 0; at + 700 < bytes.size(); at += 3000) bytes.replace(at, 700, 700, '\xFF');
  return bytes;
}

class Rfc2217Line : public ::testing::Test {
 protected:
  void SetUp() override {
    pc_reset();
    for (const char* name : {"QUARNEL_COM2", "QUARNEL_COM3", "QUARNEL_COM4"}) setenv(name, "none", 1);
    setenv("QUARNEL_UART", "16550a", 1);
    std::string pattern = (fs::temp_directory_path() / "quarnel-rfc2217-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    com_close(0);
    pc_power_off();
    pc_reset();
    fs::remove_all(dir_);
  }
  void power_on(uint16_t port) {
    setenv("QUARNEL_COM1", ("rfc2217:127.0.0.1:" + std::to_string(port)).c_str(), 1);
    pc_power_on();
  }
  std::string received(size_t count, std::chrono::seconds limit = 60s) {
    return as_text(receive_bytes(count, limit));
  }
  // Holds a scripted server's data until the driver's opening, which ends by
  // flushing what came before, is over.
  void wait_for_go(ScriptedConnection& peer) {
    while (!go_ && !peer.stopping()) peer.pause(5ms);
  }
  fs::path dir_;
  std::atomic<bool> go_{false};
};

// ---- pyserial's server: what the driver programs reaches the port ----

class Rfc2217Pyserial : public Rfc2217Line {
 protected:
  void SetUp() override {
    Rfc2217Line::SetUp();
    if (!pyserial_installed()) GTEST_SKIP() << "python3-serial is not installed (it is in the set-up package list)";
    std::string error;
    ASSERT_TRUE(peer_.start(RFC2217_PEER_SCRIPT, error)) << error;
    power_on(peer_.port());
    ASSERT_EQ(open_receiver_port(), 0);
    ASSERT_TRUE(peer_.wait_for_line("set rts True", 10s)) << reports();
  }
  std::string reports() {
    std::string text;
    for (const std::string& line : peer_.reports()) text += line.substr(0, 80) + "\n";
    return text;
  }
  // Waits until the port's setting has the value.
  bool setting_becomes(const std::string& name, const std::string& value) {
    return peer_.wait_for_line("set " + name + " " + value, 10s);
  }
  PortPeer peer_;
};

TEST_F(Rfc2217Pyserial, RateFrameAndControlLinesReachThePort) {
  // The receiver's opening: 115200 baud 8N1, DTR and RTS up, no break (sent last).
  ASSERT_TRUE(setting_becomes("break_condition", "False")) << reports();
  EXPECT_EQ(peer_.last_setting("baudrate"), "115200") << reports();
  EXPECT_EQ(peer_.last_setting("bytesize"), "8");
  EXPECT_EQ(peer_.last_setting("parity"), "N");
  EXPECT_EQ(peer_.last_setting("stopbits"), "1");
  EXPECT_EQ(peer_.last_setting("dtr"), "True");
  EXPECT_EQ(peer_.last_setting("break_condition"), "False");

  ASSERT_EQ(com_set_baud(0, 5), 0);  // 9600
  EXPECT_TRUE(setting_becomes("baudrate", "9600")) << reports();
  ASSERT_EQ(com_set_line_format(0, 3, 1, 2), 0);  // 7 bits, even parity, 2 stop bits
  EXPECT_TRUE(setting_becomes("bytesize", "7")) << reports();
  EXPECT_TRUE(setting_becomes("parity", "E")) << reports();
  EXPECT_TRUE(setting_becomes("stopbits", "2")) << reports();
  ASSERT_EQ(com_break(0, 'A'), 0);
  EXPECT_TRUE(setting_becomes("break_condition", "True")) << reports();
  ASSERT_EQ(com_break(0, 'C'), 0);
  EXPECT_TRUE(setting_becomes("break_condition", "False")) << reports();
  ASSERT_EQ(com_dtr(0, 'C'), 0);
  EXPECT_TRUE(setting_becomes("dtr", "False")) << reports();
}

// The driver drops RTS when its queue nears full: the server is told, and
// the device it serves stops; RTS returns as the queue is emptied.
TEST_F(Rfc2217Pyserial, RtsFollowsTheDriversQueueAndNothingIsLost) {
  const std::string payload = awkward_bytes(20000, 7);
  const std::string path = (dir_ / "payload").string();
  std::ofstream(path, std::ios::binary) << payload;
  peer_.command("send " + path);
  ASSERT_TRUE(setting_becomes("rts", "False")) << "the queue filled without RTS dropping\n" << reports();
  EXPECT_GE(com_rx_count(0), 4096 - 32) << "RTS drops at the queue's high mark";
  const std::string got = received(payload.size());
  ASSERT_TRUE(peer_.wait_for_line("sent", 10s));
  EXPECT_EQ(got.size(), payload.size());
  EXPECT_TRUE(got == payload) << "bytes lost or changed";
  // RTS came back up after the drop, as the queue emptied.
  auto raised_after_drop = [&] {
    std::vector<std::string> lines = peer_.reports();
    auto drop = std::find(lines.begin(), lines.end(), "set rts False");
    return drop != lines.end() && std::find(drop, lines.end(), "set rts True") != lines.end();
  };
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (!raised_after_drop() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(raised_after_drop()) << reports();
}

// CTS low reported by the server holds the driver's transmission until CTS
// returns.
TEST_F(Rfc2217Pyserial, CtsLowHoldsPutCharUntilItReturns) {
  peer_.command("cts 0");
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  while (com_cts(0) != 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(com_cts(0), 0) << "the server's CTS never reached the MSR";

  std::atomic<bool> done{false};
  int16_t result = -99;
  std::thread sender([&] {
    result = com_put_char(0, 'Q');
    done = true;
  });
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(done) << "com_put_char did not wait for CTS";
  EXPECT_EQ(peer_.data_written().find('Q'), std::string::npos) << "sent while CTS was low";
  peer_.command("cts 1");
  sender.join();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(peer_.wait_for_line("data 51", 5s)) << reports();
}

// ---- ser2net on a socat pty: the rate set on the pty, the bytes unchanged ----

TEST_F(Rfc2217Line, Ser2netSetsThePtyRateAndCarriesEveryByte) {
  SocatPtyPair pair;
  Ser2net server;
  std::string error;
  if (installed_program("ser2net").empty() || installed_program("socat").empty()) {
    GTEST_SKIP() << "ser2net or socat is not installed (both are in the set-up package list)";
  }
  ASSERT_TRUE(pair.start(dir_.string(), error)) << error;
  ASSERT_TRUE(server.start(dir_.string(), pair.serial_end(), error)) << error;
  power_on(server.rfc2217_port());
  ASSERT_EQ(open_receiver_port(), 0);
  auto rate_becomes = [&](uint32_t baud) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (pair.serial_end_baud() != baud && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(10ms);
    }
    return pair.serial_end_baud() == baud;
  };
  EXPECT_TRUE(rate_becomes(115200)) << pair.serial_end_baud();

  const std::string payload = awkward_bytes(SER2NET_BYTES, 11);
  std::thread writer([&] { EXPECT_TRUE(pair.write_all(payload)); });
  const std::string got = received(payload.size(), 120s);
  writer.join();
  EXPECT_EQ(got.size(), payload.size());
  EXPECT_TRUE(got == payload) << "bytes lost or changed";

  ASSERT_EQ(com_set_baud(0, 6), 0);  // 19200
  EXPECT_TRUE(rate_becomes(19200)) << pair.serial_end_baud();
}

// ---- A hostile server ----

// Telnet commands and subnegotiations of every awkward kind between the data,
// split across reads, then an unterminated subnegotiation and a dropped
// connection: exactly the data reaches the UART, and the line comes back.
TEST_F(Rfc2217Line, HostileServerGetsNoStrayByteIntoTheUart) {
  const std::string data[5] = {awkward_bytes(3000, 1), awkward_bytes(500, 2), awkward_bytes(700, 3),
                               awkward_bytes(900, 4), awkward_bytes(5000, 5)};
  ScriptedServer server;
  ASSERT_TRUE(server.start([&](int connection, ScriptedConnection& peer) {
    peer.send(telnet::AGREE);
    wait_for_go(peer);
    if (connection == 0) {
      peer.send(telnet::escaped(data[0]) + telnet::notice(200, "\x01\x02") + telnet::subnegotiation(24, "x") +
                telnet::NOP + telnet::escaped(data[1]) + telnet::IAC);
      peer.pause(50ms);  // IAC at the end of a read, its double in the next
      peer.send(telnet::IAC + telnet::escaped(data[2]) + telnet::SB_MODEMSTATE);
      peer.pause(50ms);  // a notification split across reads
      peer.send(std::string("\x30") + telnet::SE + telnet::escaped(data[3]) + telnet::SB_MODEMSTATE +
                std::string(40, 'g'));
      peer.pause(100ms);  // never terminated; then the connection drops
      return;
    }
    peer.send(telnet::escaped(data[4]));
    while (!peer.stopping()) peer.pause(20ms);
  }));
  power_on(server.port());
  ASSERT_EQ(open_receiver_port(), 0);
  go_ = true;
  const std::string expected = data[0] + data[1] + "\xFF" + data[2] + data[3] + data[4];
  const std::string got = received(expected.size(), 20s);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(got.size() + static_cast<size_t>(com_rx_count(0)), expected.size()) << "stray bytes or missing bytes";
  EXPECT_TRUE(got == expected) << "bytes changed";
  ASSERT_EQ(server.connections(), 2);
  // On the new connection the rate, frame and control lines go out again.
  const std::string resent = server.received(1);
  for (const std::string& command : {telnet::command(1, std::string("\x00\x01\xC2\x00", 4)),
                                     telnet::command(2, "\x08"), telnet::command(5, "\x08"),
                                     telnet::command(5, "\x0B")}) {
    EXPECT_NE(resent.find(command), std::string::npos) << "not sent again after reconnecting";
  }
}

// The server's notices: its modem lines replace the connection's assumed
// ones in the MSR, its line errors show in the LSR.
TEST_F(Rfc2217Line, ServerNoticesReachTheModemAndLineStatus) {
  ScriptedServer server;
  ASSERT_TRUE(server.start([&](int, ScriptedConnection& peer) {
    peer.send(telnet::AGREE);
    wait_for_go(peer);
    peer.send(telnet::notice(107, std::string(1, static_cast<char>(MSR_DCD | MSR_DDCD | MSR_DCTS))) +
              telnet::notice(106, std::string(1, static_cast<char>(LSR_OE | LSR_FE | LSR_THRE))));
    while (!peer.stopping()) peer.pause(20ms);
  }));
  power_on(server.port());
  ASSERT_EQ(open_receiver_port(), 0);
  EXPECT_NE(com_cts(0), 0) << "until the server reports, the connection counts as a ready far end";
  go_ = true;
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (com_cts(0) != 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(com_cts(0), 0);
  EXPECT_EQ(com_dsr(0), 0);
  EXPECT_NE(com_dcd(0), 0);
  const int16_t line_status = com_line_status(0);
  EXPECT_EQ(line_status & (LSR_OE | LSR_PE | LSR_FE | LSR_BI), LSR_OE | LSR_FE);
  EXPECT_EQ(com_line_status(0) & (LSR_OE | LSR_FE), 0) << "cleared by the read";
}

// A server that refuses COM port control is said once, whatever the
// reconnects, and the line still carries the data, without commands.
TEST_F(Rfc2217Line, RefusingServerIsReportedOnceAndCarriesTheData) {
  const std::string data[2] = {awkward_bytes(2000, 8), awkward_bytes(2000, 9)};
  ScriptedServer server;
  ASSERT_TRUE(server.start([&](int connection, ScriptedConnection& peer) {
    peer.send(telnet::REFUSE);
    wait_for_go(peer);
    peer.send(telnet::escaped(data[connection > 0 ? 1 : 0]));
    if (connection == 0) {
      peer.pause(200ms);
      return;
    }
    while (!peer.stopping()) peer.pause(20ms);
  }));
  const std::string stderr_path = (dir_ / "stderr.txt").string();
  std::fflush(stderr);
  const int saved = dup(2);
  const int capture = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  dup2(capture, 2);
  close(capture);
  power_on(server.port());
  const int16_t opened = open_receiver_port();
  go_ = true;
  const std::string got = received(data[0].size() + data[1].size(), 20s);
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  ASSERT_EQ(opened, 0);
  EXPECT_TRUE(got == data[0] + data[1]) << got.size();
  std::ifstream said_file(stderr_path);
  const std::string said(std::istreambuf_iterator<char>(said_file), {});
  const std::string message = "the server refused COM port control";
  ASSERT_NE(said.find(message), std::string::npos) << said;
  EXPECT_EQ(said.find(message, said.find(message) + 1), std::string::npos) << said;
  for (int connection : {0, 1}) {
    EXPECT_EQ(server.received(connection).find(telnet::SB_COM_PORT), std::string::npos)
        << "a command went to a server that refused the option";
  }
}

}  // namespace
