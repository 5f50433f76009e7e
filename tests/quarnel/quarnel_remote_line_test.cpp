// The real Quarnel program, headless, with COM1 on a remote serial port
// (rfc2217:127.0.0.1:PORT): behind ser2net serving a socat pty that the test
// writes the broadcast into, and behind a hostile server.
#include <gtest/gtest.h>

#include <atomic>

#include "headless_quarnel.h"
#include "tests/support/serial_servers.h"
#include "tests/support/telnet_bytes.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A body of every value with long runs of 0xFF (Telnet's IAC).
std::string body_with_iac_runs(size_t size, uint32_t seed) {
  std::string body = test_body(size, seed);
  for (size_t at = 0; at + 500 < body.size(); at += 1500) body.replace(at, 500, 500, '\xFF');
  return body;
}

class QuarnelOnRfc2217 : public HeadlessQuarnel {
 protected:
  // Starts the program on the server at port and waits for its main loop;
  // `feed` is what sends bytes towards the program from then on.
  void start_on(uint16_t port, std::function<bool(const std::string&)> feed) {
    feed_ = std::move(feed);
    QuarnelStart how;
    how.com1 = "rfc2217:127.0.0.1:" + std::to_string(port);
    start_running(how);
  }
};

// Files through ser2net's telnet(rfc2217) accepter arrive byte for byte, and
// the rate in Quarnel's settings is the one ser2net sets on its pty.
TEST_F(QuarnelOnRfc2217, Ser2netDeliversEveryFileAtTheConfiguredRate) {
  if (installed_program("ser2net").empty() || installed_program("socat").empty()) {
    GTEST_SKIP() << "ser2net or socat is not installed (both are in the set-up package list)";
  }
  fs::create_directory(at("servers"));
  SocatPtyPair pair;
  Ser2net server;
  std::string error;
  ASSERT_TRUE(pair.start(at("servers"), error)) << error;
  ASSERT_TRUE(server.start(at("servers"), pair.serial_end(), error)) << error;  // at 9600 until told
  set(comm_.baud_rate, "57600");
  const auto into_pair = [&](const std::string& bytes) { return pair.write_all(bytes); };
  start_on(server.rfc2217_port(), into_pair);
  EXPECT_EQ(pair.serial_end_baud(), 57600u);

  const std::vector<std::string> bodies = {std::string(5000, '\xFF'), body_with_iac_runs(12000, 3),
                                           test_body(7000, 4)};
  std::string stream;
  for (size_t i = 0; i < bodies.size(); ++i) {
    stream += framed_file("NEWS", "ZIPA", "FILE" + std::to_string(i) + ".GZ", bodies[i]);
  }
  ASSERT_TRUE(pair.write_all(stream));
  keep_line_busy();
  ASSERT_TRUE(wait_until([&] { return fs::exists(at("NEWS/NEWS0002.GZ")) || !running(); }, 60s))
      << output() << errors();
  for (size_t i = 0; i < bodies.size(); ++i) {
    const std::string name = "NEWS/NEWS000" + std::to_string(i) + ".GZ";
    EXPECT_TRUE(read_bytes(at(name)) == bodies[i]) << name << " differs";
  }
  stop_filler();
  ::kill(child_, SIGTERM);
  EXPECT_EQ(wait_exit(), 0) << errors();
}

// A hostile server: garbage subnegotiations, IAC at the end of a read, an
// unterminated subnegotiation, then the connection drops in the middle of a
// file. The file in flight is reported lost, nothing else is, and the next
// file arrives whole once the line is back.
TEST_F(QuarnelOnRfc2217, HostileServerCostsOnlyTheFileInFlight) {
  const std::string lost_body = body_with_iac_runs(3000, 5);
  const std::string lost_file = framed_file("NEWS", "ZIPA", "LOST.GZ", lost_body);
  const std::string kept_body = body_with_iac_runs(6000, 6);
  const std::string unwanted = framed_file("TEST", "ZIPA", "UNWANTED.TXT", test_body(10, 12));
  std::atomic<bool> program_running{false};
  ScriptedServer server;
  ASSERT_TRUE(server.start([&](int connection, ScriptedConnection& peer) {
    peer.send(telnet::AGREE);
    if (connection == 0) {
      while (!program_running && !peer.stopping()) {
        peer.send(telnet::escaped(unwanted + std::string(64, '\0')));
        peer.pause(50ms);
      }
      const std::string part = lost_file.substr(0, 57 + 1200);  // header and part of the body
      peer.send(telnet::escaped(part.substr(0, 400)) + telnet::notice(200, "junk") + telnet::NOP +
                telnet::escaped(part.substr(400, 300)) + telnet::subnegotiation(24, "\x01xterm"));
      peer.send(telnet::escaped(part.substr(700)) + telnet::IAC);
      peer.pause(50ms);
      peer.send(telnet::IAC + telnet::SB_MODEMSTATE + std::string(30, 'g'));  // never ended
      peer.pause(100ms);
      return;  // the connection drops
    }
    // After the drop: the rest of the stream, the next file, then filler.
    peer.send(std::string(4000, '\0') + telnet::escaped(framed_file("NEWS", "ZIPA", "KEPT.GZ", kept_body)));
    while (!peer.stopping()) {
      peer.send(std::string(1, '\0'));
      peer.pause(10ms);
    }
  }));
  start_on(server.port(), [](const std::string&) { return true; });  // the server feeds itself
  program_running = true;
  ASSERT_TRUE(wait_until([&] { return fs::exists(at("NEWS/NEWS0000.GZ")) || !running(); }, 60s))
      << output() << errors();
  EXPECT_TRUE(read_bytes(at("NEWS/NEWS0000.GZ")) == kept_body) << "the next file is not whole";
  EXPECT_EQ(server.connections(), 2);
  EXPECT_NE(output().find("Jumping over header: foot print not found"), std::string::npos) << output();
  const std::string failed = failed_files();
  EXPECT_NE(failed.find("LOST.GZ"), std::string::npos) << failed;
  EXPECT_EQ(failed.find("KEPT.GZ"), std::string::npos) << failed;
  ASSERT_TRUE(running()) << errors();
  ::kill(child_, SIGTERM);
  EXPECT_EQ(wait_exit(), 0) << errors();
  EXPECT_EQ(lines_of(failed).size(), 1u) << failed;
}

}  // namespace
