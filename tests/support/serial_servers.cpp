#include "tests/support/serial_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/wait_until.h"

// Passed to posix_spawn so each child inherits the test's environment.
extern char** environ;

namespace {

using namespace std::chrono_literals;

bool executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

}  // namespace

std::string installed_program(const std::string& name) {
  // PATH is searched first, then the fixed folders, and the first folder holding an executable of
  // that name wins; empty entries are skipped.
  std::string folders = std::getenv("PATH") ? std::getenv("PATH") : "";
  folders += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::istringstream list(folders);
  for (std::string folder; std::getline(list, folder, ':');) {
    if (!folder.empty() && executable(folder + "/" + name)) return folder + "/" + name;
  }
  return "";
}

bool pyserial_installed() {
  return executable("/usr/bin/python3") &&
         std::system("/usr/bin/python3 -c 'import serial.rfc2217' >/dev/null 2>&1") == 0;
}

int listen_on(uint16_t port) {
  int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  // SO_REUSEADDR lets TcpLineServer listen on the same port again right after go_away closed it.
  setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // On failure the socket is closed here, so callers only ever see -1 or a listening descriptor.
  if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(server, 4) != 0) {
    close(server);
    return -1;
  }
  return server;
}

uint16_t port_of(int socket_fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

uint16_t free_local_port() {
  // Port 0 makes the kernel choose a port; the probe is closed at once, leaving the port unused
  // for the caller.
  const int probe = listen_on(0);
  const uint16_t port = port_of(probe);
  close(probe);
  return port;
}

bool wait_listening(uint16_t port, std::chrono::milliseconds limit) {
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X 00000000:0000 0A", port);
  return wait_until(
      [&] {
        std::ifstream table("/proc/net/tcp");
        for (std::string line; std::getline(table, line);) {
          if (line.find(wanted) != std::string::npos) return true;
        }
        return false;
      },
      limit);
}

// ---- ChildProcess ----

bool ChildProcess::start(const std::vector<std::string>& argv, int input_fd, int output_fd, int error_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int fds[3] = {input_fd, output_fd, error_fd};
  for (int target = 0; target < 3; ++target) {
    if (fds[target] >= 0) {
      // A given descriptor is duplicated onto 0, 1 or 2; dup2 clears close-on-exec, so only these
      // copies reach the child.
      posix_spawn_file_actions_adddup2(&actions, fds[target], target);
    } else {
      // Standard input gets /dev/null read-only, output and error get it write-only.
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target ? O_WRONLY : O_RDONLY, 0);
    }
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // Ctrl+C at the test's terminal stays with it
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // posix_spawn does not search PATH, so argv[0] must be a full path, as installed_program gives.
  int result = posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) pid_ = -1;
  return result == 0;
}

bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  int status;
  // A return of 0 means the child is still running; once it has been reaped, pid_ is reset so
  // later calls return false without waiting again.
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  pid_ = -1;
  return false;
}

void ChildProcess::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // The child has two seconds to end after SIGTERM; after SIGKILL the blocking waitpid reaps it.
  if (!wait_until([&] { return !running(); }, 2000ms)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

// ---- SocatPtyPair ----

SocatPtyPair::~SocatPtyPair() {
  if (writer_ >= 0) close(writer_);
  socat_.stop();
}

bool SocatPtyPair::start(const std::string& directory, std::string& error) {
  const std::string socat = installed_program("socat");
  if (socat.empty()) {
    error = "socat is not installed";
    return false;
  }
  serial_end_ = directory + "/serial";
  broadcast_end_ = directory + "/broadcast";
  // Each "link=" makes socat place a symlink to its pty at the given path, which is how start
  // learns the device names.
  if (!socat_.start({socat, "pty,raw,echo=0,link=" + serial_end_, "pty,raw,echo=0,link=" + broadcast_end_}, -1, -1,
                    -1)) {
    error = "socat did not start";
    return false;
  }
  // The links appear only once socat has made its ptys, so their presence is the sign that the
  // pair is ready.
  if (!wait_until([&] { return access(serial_end_.c_str(), F_OK) == 0 && access(broadcast_end_.c_str(), F_OK) == 0; },
                  5000ms)) {
    error = "socat made no ptys";
    return false;
  }
  // Non-blocking, so write_all can wait with poll instead of hanging while the pair is full.
  writer_ = open(broadcast_end_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (writer_ < 0) {
    error = "cannot open " + broadcast_end_;
    return false;
  }
  return true;
}

bool SocatPtyPair::write_all(const std::string& bytes) {
  size_t done = 0;
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (done < bytes.size()) {
    ssize_t put = write(writer_, bytes.data() + done, bytes.size() - done);
    if (put > 0) {
      done += static_cast<size_t>(put);
    } else if (put < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      pollfd wait{writer_, POLLOUT, 0};
      poll(&wait, 1, 50);
    } else {
      return false;
    }
  }
  return true;
}

uint32_t SocatPtyPair::serial_end_baud() const {
  // Opened without blocking only to read the terminal settings; the output speed is matched
  // against the table, and speeds it lacks give 0.
  int fd = open(serial_end_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  termios settings{};
  bool known = tcgetattr(fd, &settings) == 0;
  close(fd);
  if (!known) return 0;
  const struct {
    speed_t code;
    uint32_t baud;
  } SPEEDS[] = {{B300, 300},     {B1200, 1200},   {B2400, 2400},   {B4800, 4800},     {B9600, 9600},
                {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};
  for (const auto& speed : SPEEDS) {
    if (cfgetospeed(&settings) == speed.code) return speed.baud;
  }
  return 0;
}

// ---- Ser2net ----

bool Ser2net::start(const std::string& directory, const std::string& device, std::string& error) {
  const std::string ser2net = installed_program("ser2net");
  if (ser2net.empty()) {
    error = "ser2net is not installed";
    return false;
  }
  // Two separate free ports, one per accepter.
  rfc2217_port_ = free_local_port();
  raw_port_ = free_local_port();
  const std::string log = directory + "/ser2net.log";
  // ser2net's output and errors go to this log, which becomes the error text if it does not start.
  int output = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // 9600 baud until a client sets the rate; "local": no modem lines on a pty.
  const std::string connector = "  connector: serialdev," + device + ",9600n81,local";
  const bool started = process_.start(
      {ser2net, "-n", "-u", "-P", directory + "/ser2net.pid",                              //
       "-Y", "connection: &rfc2217",                                                        //
       "-Y", "  accepter: telnet(rfc2217),tcp,127.0.0.1," + std::to_string(rfc2217_port_),  //
       "-Y", connector, "-Y", "  options:", "-Y", "    kickolduser: true",                  //
       "-Y", "connection: &raw",                                                            //
       "-Y", "  accepter: tcp,127.0.0.1," + std::to_string(raw_port_),                      //
       "-Y", connector, "-Y", "  options:", "-Y", "    kickolduser: true"},
      -1, output, output);
  // The child holds its own copies of the log descriptor, so the parent's can be closed here.
  close(output);
  if (!started || !wait_listening(rfc2217_port_, 5000ms) || !wait_listening(raw_port_, 5000ms)) {
    std::ifstream said(log);
    error = "ser2net did not start: " + std::string(std::istreambuf_iterator<char>(said), {});
    return false;
  }
  return true;
}

// ---- ScriptedServer ----

bool ScriptedConnection::send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE; a short send
    // resumes where it stopped.
    ssize_t put = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (put <= 0) {
      if (put < 0 && errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

ScriptedServer::~ScriptedServer() {
  // serve checks stopping_ after each 50 ms poll, so the join returns once any running script has
  // returned.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

bool ScriptedServer::start(Script script) {
  script_ = std::move(script);
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port stays 0, so the kernel picks the port and getsockname reads it back.
  socklen_t size = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 4) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return false;
  }
  port_ = ntohs(address.sin_port);
  // The serving thread starts only after port_ is set, so port() is valid once start returns true.
  thread_ = std::thread([this] { serve(); });
  return true;
}

void ScriptedServer::serve() {
  // Connections are served one at a time: the next accept happens only after the script for the
  // current one returns.
  for (int number = 0; !stopping_; ++number) {
    pollfd waiting{listener_, POLLIN, 0};
    if (poll(&waiting, 1, 50) <= 0) {
      // A timeout or failed accept does not use up a number, so accepted connections are numbered
      // 0, 1, 2 and so on.
      --number;
      continue;
    }
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      --number;
      continue;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
      std::lock_guard guard(lock_);
      // The slot is added before the reader starts, so received_[number] exists for every append.
      received_.emplace_back();
    }
    std::thread reader([this, fd, number] {
      char bytes[4096];
      for (ssize_t got; (got = recv(fd, bytes, sizeof bytes, 0)) > 0;) {
        std::lock_guard guard(lock_);
        received_[static_cast<size_t>(number)].append(bytes, static_cast<size_t>(got));
      }
    });
    ScriptedConnection peer(fd, stopping_);
    script_(number, peer);
    // shutdown ends the peer's recv, letting the reader thread finish before the join.
    shutdown(fd, SHUT_RDWR);
    reader.join();
    close(fd);
  }
}

int ScriptedServer::connections() {
  std::lock_guard guard(lock_);
  return static_cast<int>(received_.size());
}

std::string ScriptedServer::received(int connection) {
  std::lock_guard guard(lock_);
  // A connection number not yet seen gives an empty string.
  return connection < static_cast<int>(received_.size()) ? received_[static_cast<size_t>(connection)] : "";
}

// ---- TcpLineServer ----

TcpLineServer::~TcpLineServer() { go_away(); }

bool TcpLineServer::listen() {
  std::lock_guard guard(lock_);
  // Already listening is success; the first call has port_ 0 and gets a free port, later calls
  // reuse the recorded port.
  if (listener_ >= 0) return true;
  listener_ = listen_on(port_);
  if (listener_ < 0) return false;
  port_ = port_of(listener_);
  return true;
}

bool TcpLineServer::write_all(const std::string& bytes) {
  std::lock_guard guard(lock_);
  if (client_ < 0) {
    // The client is accepted lazily on the first write, waiting up to 10 s, and kept for later
    // writes.
    pollfd waiting{listener_, POLLIN, 0};
    if (listener_ < 0 || poll(&waiting, 1, 10000) <= 0) return false;
    client_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client_ < 0) return false;
  }
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t put = send(client_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

void TcpLineServer::go_away() {
  std::lock_guard guard(lock_);
  // Both descriptors end as -1, so go_away can be called again and the next listen starts afresh.
  for (int* fd : {&client_, &listener_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

// ---- PortPeer ----

PortPeer::~PortPeer() {
  // Closing the script's standard input comes before stopping the process; the reader ends once
  // the output pipe closes with the process.
  if (to_script_ >= 0) close(to_script_);
  process_.stop();
  if (reader_.joinable()) reader_.join();
}

bool PortPeer::start(const std::string& script, std::string& error) {
  int input[2], output[2];
  // Close-on-exec keeps the parent's pipe ends out of the child; only the duplicated ends reach
  // it.
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
    error = "no pipes";
    return false;
  }
  // "-u" keeps Python's output unbuffered, so each report line arrives as soon as it is printed.
  const bool started = process_.start({"/usr/bin/python3", "-u", script}, input[0], output[1], -1);
  close(input[0]);
  // Closing the child's ends in the parent lets the reader see end of file once the script exits.
  close(output[1]);
  to_script_ = input[1];
  reader_ = std::thread([this, fd = output[0]] { read_reports(fd); });
  // The script announces its port with a line "port N"; the loop below keeps the last such line.
  if (!started || !wait_for([](const std::string& line) { return line.rfind("port ", 0) == 0; }, 10000ms)) {
    error = "the pyserial server did not start";
    return false;
  }
  for (const std::string& line : reports()) {
    if (line.rfind("port ", 0) == 0) port_ = static_cast<uint16_t>(std::stoi(line.substr(5)));
  }
  return true;
}

void PortPeer::read_reports(int fd) {
  std::string pending;
  char bytes[4096];
  for (ssize_t got; (got = read(fd, bytes, sizeof bytes)) > 0 || (got < 0 && errno == EINTR);) {
    if (got < 0) continue;
    pending.append(bytes, static_cast<size_t>(got));
    std::lock_guard guard(lock_);
    // Only complete lines are moved into lines_; a trailing partial line waits in pending for the
    // next read.
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      lines_.push_back(pending.substr(0, end));
    }
    changed_.notify_all();
  }
  close(fd);
}

void PortPeer::command(const std::string& line) {
  const std::string text = line + "\n";
  // A failed or short write is ignored; the command is simply lost.
  if (write(to_script_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return;
}

std::vector<std::string> PortPeer::reports() {
  std::lock_guard guard(lock_);
  return lines_;
}

bool PortPeer::wait_for(const std::function<bool(const std::string&)>& wanted, std::chrono::milliseconds limit) {
  std::unique_lock guard(lock_);
  size_t looked = 0;
  // looked survives across wakeups, so each line is tested once, and lines reported before the
  // call count too.
  return changed_.wait_for(guard, limit, [&] {
    for (; looked < lines_.size(); ++looked) {
      if (wanted(lines_[looked])) return true;
    }
    return false;
  });
}

bool PortPeer::wait_for_line(const std::string& line, std::chrono::milliseconds limit) {
  return wait_for([&](const std::string& report) { return report == line; }, limit);
}

std::string PortPeer::data_written() {
  std::string data;
  for (const std::string& line : reports()) {
    if (line.rfind("data ", 0) != 0) continue;
    // A "data " line holds hex pairs after the prefix, so "data 4142" gives "AB"; a lone trailing
    // digit is skipped.
    for (size_t i = 5; i + 1 < line.size(); i += 2) {
      data.push_back(static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16)));
    }
  }
  return data;
}

std::string PortPeer::last_setting(const std::string& name) {
  std::string value;
  const std::string prefix = "set " + name + " ";
  for (const std::string& line : reports()) {
    // Later lines overwrite earlier ones, so "set baudrate 9600" followed by "set baudrate 19200"
    // gives "19200".
    if (line.rfind(prefix, 0) == 0) value = line.substr(prefix.size());
  }
  return value;
}
