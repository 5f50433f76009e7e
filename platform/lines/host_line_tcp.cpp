// Raw TCP to a serial server (tcp:HOST:PORT). The connection is the line: its
// modem inputs are up while connected, and a dropped connection is made again.
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/lines/host_line_kinds.h"

namespace {

constexpr int CONNECT_TIMEOUT_MS = 3000;
constexpr int64_t RECONNECT_FIRST_NS = 100000000;
constexpr int64_t RECONNECT_MAX_NS = 2000000000;
constexpr uint8_t CONNECTED_LINES = MSR_CTS | MSR_DSR | MSR_DCD;

bool split_host_port(const std::string& text, std::string& host, std::string& port) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  host = text.substr(0, colon);
  port = text.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return true;
}

int new_socket(int family) { return socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

void connected(HostLine& line) {
  int one = 1;
  setsockopt(line.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  line.tcp_connecting = false;
  line.input_start = line.input_end = 0;
  line.output_start = line.output_end = 0;
}

// Waits up to timeout_ms for a connect in progress; 0 when connected, else
// the error.
int finish_connect(int fd, int timeout_ms) {
  pollfd waiting{fd, POLLOUT, 0};
  int ready = poll(&waiting, 1, timeout_ms);
  if (ready == 0) return EINPROGRESS;
  int error = 0;
  socklen_t size = sizeof error;
  if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

void retry_later(HostLine& line, Uart* uart, int64_t now_ns, int64_t* deadline_ns) {
  if (line.fd >= 0) close(line.fd);
  line.fd = -1;
  line.tcp_connecting = false;
  uart_set_modem_inputs(uart, 0);
  line.reopen_backoff_ns = std::min(std::max(line.reopen_backoff_ns * 2, RECONNECT_FIRST_NS), RECONNECT_MAX_NS);
  line.next_reopen_ns = now_ns + line.reopen_backoff_ns;
  *deadline_ns = std::min(*deadline_ns, line.next_reopen_ns);
}

}  // namespace

bool tcp_line_open(HostLine& line, char* reason, size_t reason_size) {
  if (!split_host_port(line.path, line.tcp_host, line.tcp_port)) {
    std::snprintf(reason, reason_size, "expected tcp:HOST:PORT");
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int status = getaddrinfo(line.tcp_host.c_str(), line.tcp_port.c_str(), &hints, &found);
  if (status != 0) {
    std::snprintf(reason, reason_size, "%s", gai_strerror(status));
    return false;
  }
  int error = ECONNREFUSED;
  for (addrinfo* address = found; address; address = address->ai_next) {
    if (address->ai_addrlen > sizeof line.tcp_address) continue;
    int fd = new_socket(address->ai_family);
    if (fd < 0) {
      error = errno;
      continue;
    }
    error = connect(fd, address->ai_addr, address->ai_addrlen) == 0 ? 0 : errno;
    if (error == EINPROGRESS) error = finish_connect(fd, CONNECT_TIMEOUT_MS);
    if (error == EINPROGRESS) error = ETIMEDOUT;
    if (error == 0) {
      std::memcpy(line.tcp_address, address->ai_addr, address->ai_addrlen);
      line.tcp_address_size = address->ai_addrlen;
      line.tcp_family = address->ai_family;
      line.fd = fd;
      connected(line);
      break;
    }
    close(fd);
  }
  freeaddrinfo(found);
  if (line.fd < 0) std::snprintf(reason, reason_size, "%s", std::strerror(error));
  return line.fd >= 0;
}

bool tcp_line_service(HostLine& line, Uart* uart, int64_t now_ns, int64_t* deadline_ns) {
  if (line.fd < 0) {
    if (now_ns < line.next_reopen_ns) {
      *deadline_ns = std::min(*deadline_ns, line.next_reopen_ns);
      return false;
    }
    // Reconnect without waiting: the interrupt thread serves other lines.
    line.fd = new_socket(line.tcp_family);
    if (line.fd < 0) {
      retry_later(line, uart, now_ns, deadline_ns);
      return false;
    }
    int result = connect(line.fd, reinterpret_cast<const sockaddr*>(line.tcp_address), line.tcp_address_size);
    if (result != 0 && errno != EINPROGRESS) {
      retry_later(line, uart, now_ns, deadline_ns);
      return false;
    }
    line.tcp_connecting = result != 0;
    if (!line.tcp_connecting) connected(line);
  }
  if (line.tcp_connecting) {
    int error = finish_connect(line.fd, 0);
    if (error == EINPROGRESS) return false;  // the descriptor is polled for writability
    if (error != 0) {
      retry_later(line, uart, now_ns, deadline_ns);
      return false;
    }
    connected(line);
  }
  uart_set_modem_inputs(uart, CONNECTED_LINES);
  bool hung_up = false;
  bool moved = fd_line_receive(line, uart, now_ns, &hung_up);
  if (!hung_up) moved |= fd_line_transmit(line, uart, &hung_up);
  if (hung_up) {
    line.reopen_backoff_ns = 0;  // first retry after the shortest wait
    retry_later(line, uart, now_ns, deadline_ns);
  }
  return moved;
}
