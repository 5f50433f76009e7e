#pragma once
// Network serial servers for the tests, each a real program the test starts on
// 127.0.0.1 and stops by its process id: ser2net serving one end of a socat
// pty pair whose other end the test writes into, and pyserial's RFC 2217
// server around a port object that reports what its client sets.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The program's path if it is installed (searched in PATH and the sbin
// folders), else empty.
std::string installed_program(const std::string& name);
// True when Debian's python3 can import pyserial's RFC 2217 module.
bool pyserial_installed();
// A TCP port on 127.0.0.1 that nothing listens on now.
uint16_t free_local_port();
// A listening socket on 127.0.0.1 at `port` (0: any), which may be made again
// on the same port after it was closed; -1 on failure.
int listen_on(uint16_t port);
// The local port of a socket.
uint16_t port_of(int socket_fd);
// Waits until something listens on 127.0.0.1:port (read from /proc, so no
// connection is made).
bool wait_listening(uint16_t port, std::chrono::milliseconds limit);

// A started program; destroying it ends it (SIGTERM, then SIGKILL).
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Standard input, output and error on the given descriptors (-1: /dev/null).
  bool start(const std::vector<std::string>& argv, int input_fd, int output_fd, int error_fd);
  void stop();
  bool running();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// A socat pty pair: the serial end for a server to open, the broadcast end
// that the test writes into (open for the pair's whole life).
class SocatPtyPair {
 public:
  ~SocatPtyPair();
  bool start(const std::string& directory, std::string& error);
  const std::string& serial_end() const { return serial_end_; }
  const std::string& broadcast_end() const { return broadcast_end_; }
  // Writes all bytes into the broadcast end, waiting while the pair is full.
  bool write_all(const std::string& bytes);
  // The speed the serial end is set to now (as `stty -F` shows it), 0 if unknown.
  uint32_t serial_end_baud() const;

 private:
  ChildProcess socat_;
  std::string serial_end_, broadcast_end_;
  int writer_ = -1;
};

// ser2net serving a device: a telnet(rfc2217) accepter and a raw one.
class Ser2net {
 public:
  bool start(const std::string& directory, const std::string& device, std::string& error);
  uint16_t rfc2217_port() const { return rfc2217_port_; }
  uint16_t raw_port() const { return raw_port_; }
  void stop() { process_.stop(); }

 private:
  ChildProcess process_;
  uint16_t rfc2217_port_ = 0, raw_port_ = 0;
};

// A TCP server on 127.0.0.1 that plays a script to each client in turn (the
// hostile server): the script sends, pauses, and returns to close the
// connection; what the client sends is kept per connection.
class ScriptedConnection {
 public:
  explicit ScriptedConnection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
  bool send(const std::string& bytes);
  void pause(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }
  bool stopping() const { return stopping_; }

 private:
  int fd_;
  const std::atomic<bool>& stopping_;
};

class ScriptedServer {
 public:
  // Called for each accepted connection with its number (0, 1, ...).
  using Script = std::function<void(int connection, ScriptedConnection& peer)>;
  ~ScriptedServer();
  bool start(Script script);
  uint16_t port() const { return port_; }
  int connections();
  std::string received(int connection);

 private:
  void serve();
  Script script_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex lock_;
  std::vector<std::string> received_;
};

// A raw serial server as a tcp: line sees it, driven by the test: it listens
// on 127.0.0.1, takes one connection, sends what the test writes, and can go
// away (connection dropped, connections refused) and come back on the same
// port.
class TcpLineServer {
 public:
  ~TcpLineServer();
  // Listens: on a free port the first time, on the same port after go_away.
  bool listen();
  uint16_t port() const { return port_; }
  // Sends all bytes to the client, first taking its connection when there is
  // none (waiting up to 10 s); false without one. One write at a time, from
  // any thread.
  bool write_all(const std::string& bytes);
  // Drops the connection and stops listening.
  void go_away();

 private:
  std::mutex lock_;
  int listener_ = -1, client_ = -1;
  uint16_t port_ = 0;
};

// pyserial's RFC 2217 server with a recording port (rfc2217_port_peer.py).
class PortPeer {
 public:
  ~PortPeer();
  bool start(const std::string& script, std::string& error);
  uint16_t port() const { return port_; }
  // A command line for the script ("send PATH", "cts 0").
  void command(const std::string& line);
  // Everything the script has reported so far, one line each.
  std::vector<std::string> reports();
  // Waits until some report line satisfies the test.
  bool wait_for(const std::function<bool(const std::string&)>& wanted, std::chrono::milliseconds limit);
  bool wait_for_line(const std::string& line, std::chrono::milliseconds limit);
  // The bytes the client sent to the port, in order.
  std::string data_written();
  // The last value reported for a setting ("baudrate", "rts"), or "".
  std::string last_setting(const std::string& name);

 private:
  void read_reports(int fd);
  ChildProcess process_;
  int to_script_ = -1;
  std::thread reader_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  uint16_t port_ = 0;
};
