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

#include "platform/host_line_kinds.h"

namespace {

constexpr int CONNECT_TIMEOUT_MS = 3000;
constexpr int RECONNECT_TIMEOUT_MS = 200;  // the interrupt thread waits this long at most
// Reconnect back-off starts at 100 ms and doubles up to a 2 s ceiling.
constexpr int64_t RECONNECT_FIRST_NS = 100000000;
constexpr int64_t RECONNECT_MAX_NS = 2000000000;
constexpr uint8_t CONNECTED_LINES = MSR_CTS | MSR_DSR | MSR_DCD;

// Splits at the last colon, so "[::1]:23" gives host "[::1]" and then "::1" with the brackets
// stripped, and port "23". It rejects text without a colon, an empty host (colon first) and an
// empty port (colon last).
bool split_host_port(const std::string& text, std::string& host, std::string& port) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  host = text.substr(0, colon);
  port = text.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return true;
}

// A connected non-blocking socket, or -1 with the reason.
int connect_to(const std::string& host, const std::string& port, int timeout_ms, char* reason, size_t reason_size) {
  // AF_UNSPEC lets the resolver return IPv4 and IPv6 addresses alike; they are tried in the order
  // it gives.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (status != 0) {
    std::snprintf(reason, reason_size, "%s", gai_strerror(status));
    return -1;
  }
  // Starts as ECONNREFUSED so the reason has an error code even when no address gets as far as
  // setting one.
  int error = ECONNREFUSED;
  int fd = -1;
  // Stops at the first address whose connect succeeds, because fd then stays non-negative.
  for (addrinfo* address = found; address && fd < 0; address = address->ai_next) {
    fd = socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    if (connect(fd, address->ai_addr, address->ai_addrlen) != 0) {
      error = errno;
      // A non-blocking connect reports EINPROGRESS: poll waits up to timeout_ms for writability,
      // then SO_ERROR gives the outcome, and 0 keeps this fd.
      if (errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        socklen_t size = sizeof error;
        if (poll(&waiting, 1, timeout_ms) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
            error == 0) {
          break;
        }
        // When poll times out it returns 0, getsockopt is skipped and error is still EINPROGRESS,
        // so the reason becomes ETIMEDOUT.
        if (error == EINPROGRESS) error = ETIMEDOUT;
      }
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) {
    std::snprintf(reason, reason_size, "%s", std::strerror(error));
    return -1;
  }
  // TCP_NODELAY sends each small write at once rather than holding it to coalesce; its result is
  // not checked.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

// The host and port are kept on the line so tcp_line_service can reconnect without parsing again.
bool tcp_line_open(HostLine& line, char* reason, size_t reason_size) {
  if (!split_host_port(line.path, line.tcp_host, line.tcp_port)) {
    std::snprintf(reason, reason_size, "expected tcp:HOST:PORT");
    return false;
  }
  line.fd = connect_to(line.tcp_host, line.tcp_port, CONNECT_TIMEOUT_MS, reason, reason_size);
  return line.fd >= 0;
}

// While fd is -1 the line is disconnected; nothing happens before next_reopen_ns except lowering
// the caller's deadline to it.
bool tcp_line_service(HostLine& line, Uart* uart, int64_t now_ns, int64_t* deadline_ns) {
  if (line.fd < 0) {
    if (now_ns < line.next_reopen_ns) {
      *deadline_ns = std::min(*deadline_ns, line.next_reopen_ns);
      return false;
    }
    char reason[128];
    // The short timeout bounds how long this thread blocks in connect_to.
    line.fd = connect_to(line.tcp_host, line.tcp_port, RECONNECT_TIMEOUT_MS, reason, sizeof reason);
    if (line.fd < 0) {
      // Trace: backoff 0 gives max(0, 100 ms) = 100 ms, then 200, 400, 800 and 1600 ms, then
      // min(3200, 2000) = 2 s from there on.
      line.reopen_backoff_ns = std::min(std::max(line.reopen_backoff_ns * 2, RECONNECT_FIRST_NS), RECONNECT_MAX_NS);
      line.next_reopen_ns = now_ns + line.reopen_backoff_ns;
      *deadline_ns = std::min(*deadline_ns, line.next_reopen_ns);
      return false;
    }
    // Buffers are emptied so no bytes from the old connection cross into the new one.
    line.input_start = line.input_end = 0;
    line.output_start = line.output_end = 0;
  }
  // Modem inputs are raised on every service while connected and dropped to 0 on hang-up.
  uart_set_modem_inputs(uart, CONNECTED_LINES);
  bool hung_up = false;
  // Transmit is skipped once receive has found the connection gone.
  bool moved = fd_line_receive(line, uart, now_ns, &hung_up);
  if (!hung_up) moved |= fd_line_transmit(line, uart, &hung_up);
  if (hung_up) {
    close(line.fd);
    line.fd = -1;
    uart_set_modem_inputs(uart, 0);
    // A fresh hang-up restarts the back-off, so the first retry comes 100 ms later.
    line.reopen_backoff_ns = RECONNECT_FIRST_NS;
    line.next_reopen_ns = now_ns + line.reopen_backoff_ns;
    *deadline_ns = std::min(*deadline_ns, line.next_reopen_ns);
  }
  return moved;
}
