// Raw TCP to a serial server (tcp:HOST:PORT). The connection is the line: its
// modem inputs are up while connected, and a dropped connection is made again.
#include "platform/lines/host_line_tcp.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/base/host_address.h"
#include "platform/lines/host_line_kinds.h"
#include "platform/machine/uart.h"

namespace {

// The longest wait for a connect at open; reconnects never wait, since they call finish_connect
// with 0.
constexpr int CONNECT_TIMEOUT_MS = 3000;
constexpr uint8_t CONNECTED_LINES = MSR_CTS | MSR_DSR | MSR_DCD;

int new_socket(int family) { return socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

// Every successful connect ends here. TCP_NODELAY sends small writes at once rather than batching
// them. Clearing connecting hands polling back to the channel, and the channel is cleared for the
// new connection.
void connected(TcpConnection& connection) {
  int one = 1;
  setsockopt(connection.channel.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  connection.connecting = false;
  fd_channel_clear(connection.channel);
}

// Waits up to timeout_ms for a connect in progress; 0 when connected, else
// the error.
int finish_connect(int fd, int timeout_ms) {
  pollfd waiting{fd, POLLOUT, 0};
  int ready = poll(&waiting, 1, timeout_ms);
  // The poll ran out: the connect is still under way. Open turns this into ETIMEDOUT, and a
  // reconnect turns it into REOPEN_PENDING.
  if (ready == 0) return EINPROGRESS;
  int error = 0;
  socklen_t size = sizeof error;
  // A failed poll or getsockopt gives errno; otherwise SO_ERROR holds the connect's own result, 0
  // on success.
  if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

TcpConnection& tcp(void* line) { return *static_cast<TcpConnection*>(line); }

void* tcp_open(const char* address, char* reason, size_t reason_size) {
  TcpConnection* connection = new TcpConnection;
  if (tcp_connection_open(*connection, address, "tcp", reason, reason_size)) return connection;
  delete connection;
  return nullptr;
}

// Whenever the line is served, the connection counts as a present and ready far end; it has no
// modem state of its own.
void tcp_follow_uart(void*, Uart* uart, int64_t, int64_t*, LineLoss*) { uart_set_modem_inputs(uart, CONNECTED_LINES); }

bool tcp_receive(void* line, Uart* uart, int64_t now_ns, int64_t*, LineLoss* loss) {
  return fd_channel_receive(tcp(line).channel, uart, now_ns, loss);
}

bool tcp_transmit(void* line, Uart* uart, LineLoss* loss) {
  return fd_channel_transmit(tcp(line).channel, uart, loss);
}

int tcp_poll_fd(void* line, Uart* uart, short* events) { return tcp_connection_poll(tcp(line), uart, events); }

void tcp_polled(void* line, short revents) { fd_channel_polled(tcp(line).channel, revents); }

void tcp_close(void* line) { fd_channel_close(tcp(line).channel); }

ReopenResult tcp_reopen(void* line) { return tcp_connection_reopen(tcp(line)); }

void tcp_destroy(void* line) { delete &tcp(line); }

}  // namespace

bool tcp_connection_open(TcpConnection& connection, const char* address, const char* kind, char* reason,
                         size_t reason_size) {
  std::string host, port;
  // An address that parses but names no host is refused too.
  if (!split_host_port(address, host, port) || host.empty()) {
    std::snprintf(reason, reason_size, "expected %s:HOST:PORT", kind);
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (status != 0) {
    std::snprintf(reason, reason_size, "%s", gai_strerror(status));
    return false;
  }
  // Reported if no address yields a socket, for instance when every resolved address is too large
  // for connection.address.
  int error = ECONNREFUSED;
  for (addrinfo* address = found; address; address = address->ai_next) {
    // The address is kept for reconnects in a fixed buffer; one that does not fit is skipped.
    if (address->ai_addrlen > sizeof connection.address) continue;
    int fd = new_socket(address->ai_family);
    if (fd < 0) {
      error = errno;
      continue;
    }
    // Addresses are tried in getaddrinfo's order until one connects. A pending connect gets up to
    // CONNECT_TIMEOUT_MS, and running out counts as ETIMEDOUT.
    error = connect(fd, address->ai_addr, address->ai_addrlen) == 0 ? 0 : errno;
    if (error == EINPROGRESS) error = finish_connect(fd, CONNECT_TIMEOUT_MS);
    if (error == EINPROGRESS) error = ETIMEDOUT;
    if (error == 0) {
      // Kept so that reconnects need no name lookup.
      std::memcpy(connection.address, address->ai_addr, address->ai_addrlen);
      connection.address_size = address->ai_addrlen;
      connection.family = address->ai_family;
      connection.channel.fd = fd;
      connected(connection);
      break;
    }
    close(fd);
  }
  freeaddrinfo(found);
  // Only the error of the last address tried reaches the reason.
  if (connection.channel.fd < 0) std::snprintf(reason, reason_size, "%s", std::strerror(error));
  return connection.channel.fd >= 0;
}

ReopenResult tcp_connection_reopen(TcpConnection& connection) {
  // Connect without waiting: the interrupt thread serves other lines.
  if (!connection.connecting) {
    // The first call of a reconnect opens a new non-blocking socket of the family found at open.
    connection.channel.fd = new_socket(connection.family);
    if (connection.channel.fd < 0) return REOPEN_FAILED;
    int result = connect(connection.channel.fd, reinterpret_cast<const sockaddr*>(connection.address),
                         connection.address_size);
    if (result != 0 && errno != EINPROGRESS) {
      fd_channel_close(connection.channel);
      return REOPEN_FAILED;
    }
    // A connect that succeeds at once finishes here. Otherwise later calls skip this block and
    // only check the pending connect.
    connection.connecting = result != 0;
    if (!connection.connecting) {
      connected(connection);
      return REOPEN_DONE;
    }
  }
  // The zero timeout returns EINPROGRESS at once while the connect is under way, so the caller
  // gets REOPEN_PENDING and calls again later.
  int error = finish_connect(connection.channel.fd, 0);
  if (error == EINPROGRESS) return REOPEN_PENDING;
  // On failure the socket is closed and connecting is cleared, so the next call starts a fresh
  // connect.
  if (error != 0) {
    fd_channel_close(connection.channel);
    connection.connecting = false;
    return REOPEN_FAILED;
  }
  connected(connection);
  return REOPEN_DONE;
}

int tcp_connection_poll(const TcpConnection& connection, Uart* uart, short* events) {
  // While connecting, only writability is awaited; poll reports it when the connect finishes or
  // fails.
  if (connection.connecting) {
    *events = POLLOUT;
    return connection.channel.fd;
  }
  return fd_channel_poll(connection.channel, uart, events);
}

// Each of these functions treats the line record as the TcpConnection made by tcp_open.
const HostLineBackend TCP_LINE = {"tcp:", tcp_open, tcp_follow_uart, tcp_receive, tcp_transmit,
                                  tcp_poll_fd, tcp_polled, tcp_close, tcp_reopen, tcp_destroy};
