/*
 * Opens the sender's output on one of six kinds of destination and drives it. sink_open picks the
 * kind from the destination text and fills a LineSink, sink_wait_peer waits until a far end is
 * there, sink_write paces and sends, and sink_close undoes what opening did. Pacing state lives in
 * the LineSink (origin time, bytes counted since it, a running flag), so writes and pauses share
 * one clock. Each waiting loop naps or polls for at most 100 ms at a time and checks the
 * process-wide stop flag, so a stop request ends it promptly.
 */
#include "tools/line_sink.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/base/host_address.h"
#include "platform/base/serial_speed.h"

// Set from a signal handler and read by every loop here; lock-free, so storing it inside a handler
// is allowed. Relaxed order is enough because no other data is published through the flag.
static std::atomic<bool> stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void sink_request_stop() { stop_requested.store(true, std::memory_order_relaxed); }
bool sink_stop_requested() { return stop_requested.load(std::memory_order_relaxed); }

// Monotonic, so a change of the wall clock never shifts a pacing deadline.
static int64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Sleeps until the deadline or a stop request; false on a stop.
static bool sleep_until(int64_t deadline_ns) {
  // Returns true once the deadline has passed, including one already past on entry; returns false
  // as soon as the stop flag is seen.
  while (!sink_stop_requested()) {
    const int64_t left = deadline_ns - now_ns();
    if (left <= 0) return true;
    // Short naps, so that a stop is seen within 50 ms even if no signal
    // interrupts the sleep.
    const int64_t nap = std::min<int64_t>(left, 50000000);
    timespec t{static_cast<time_t>(nap / 1000000000), static_cast<long>(nap % 1000000000)};
    nanosleep(&t, nullptr);
  }
  return false;
}

// Deadlines are counted from one origin rather than from the previous write, so rounding never
// accumulates. Example: at 9600 baud, byte 960 is due 960 * 10 * 1e9 / 9600 = 1e9 ns (one second)
// after the origin. The 128-bit product keeps index * 1e10 from overflowing once a run passes
// about 9.2e8 bytes.
int64_t pace_due_ns(int64_t origin_ns, int64_t index, uint32_t baud) {
  // 8 data bits, a start bit and a stop bit: 10 bit times a byte.
  return origin_ns + static_cast<int64_t>(static_cast<__int128>(index) * 10 * 1000000000 / baud);
}

static std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

static bool open_tty(const std::string& path, uint32_t baud, FlowMode flow, LineSink& sink, std::string& error) {
  // O_NONBLOCK keeps the open from waiting for a carrier, and keeps later writes from blocking
  // past the stop checks in sink_write.
  sink.fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (sink.fd < 0) {
    error = errno_text(path);
    return false;
  }
  // A failure here leaves the descriptor in sink.fd; sink_open then calls sink_close, which
  // releases it without restoring settings because restore_termios is still false.
  if (!isatty(sink.fd) || tcgetattr(sink.fd, &sink.saved_termios) != 0) {
    error = path + " is not a terminal line";
    return false;
  }
  termios settings = sink.saved_termios;
  cfmakeraw(&settings);
  // CLOCAL makes the line ignore modem status for opening and hang-up, and CREAD enables the
  // receiver so the far end's bytes can be read and dropped.
  settings.c_cflag |= CLOCAL | CREAD;
  speed_t speed;
  // With baud 0, or when serial_speed_exact reports no match, the line keeps the speed it already
  // had.
  if (baud != 0 && serial_speed_exact(baud, &speed)) {
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
  }
  // A pty refuses the modem ioctls: no wires, and the line is held back by
  // its buffer filling instead.
  int modem = 0;
  const bool wires = ioctl(sink.fd, TIOCMGET, &modem) == 0;
  // AUTO turns hardware flow on only when the modem ioctl works; NONE turns it off even where
  // wires exist.
  if (flow == FlowMode::RTSCTS && !wires) {
    error = path + " has no modem lines for RTS/CTS flow control";
    return false;
  }
  // The kernel gates the transmitter on CTS itself; waiting for CTS here
  // would still let the kernel's whole output buffer run into a receiver
  // that has just asked us to stop.
  sink.hardware_flow = wires && flow != FlowMode::NONE;
  if (sink.hardware_flow) {
    settings.c_cflag |= CRTSCTS;
  } else {
    settings.c_cflag &= ~CRTSCTS;
  }
  if (tcsetattr(sink.fd, TCSANOW, &settings) != 0) {
    error = errno_text(path);
    return false;
  }
  // Set only after the new settings took effect, so sink_close never writes back settings that
  // were never replaced.
  sink.restore_termios = true;
  sink.line_name = path;
  return true;
}

static bool open_pty(const std::string& link, LineSink& sink, std::string& error) {
  // The master side stays with the sender; the slave path from ptsname is the line a receiver
  // opens.
  sink.fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (sink.fd < 0 || grantpt(sink.fd) != 0 || unlockpt(sink.fd) != 0) {
    error = errno_text("cannot create a pty");
    return false;
  }
  const char* slave = ptsname(sink.fd);
  if (slave == nullptr) {
    error = errno_text("cannot name the pty");
    return false;
  }
  sink.line_name = slave;
  // Settings made on this side belong to the side the receiver opens: raw,
  // so that no byte is changed or echoed before the receiver sets its own.
  termios settings;
  if (tcgetattr(sink.fd, &settings) == 0) {
    cfmakeraw(&settings);
    tcsetattr(sink.fd, TCSANOW, &settings);
  }
  // Opening and closing the other side once puts the pty in the hung-up
  // state, which ends when the receiver opens it: that is how we learn it is
  // there (a pty never opened shows no hang-up).
  const int once = open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (once >= 0) close(once);
  if (!link.empty()) {
    struct stat existing;
    // An existing symlink, even one left by an earlier run, is replaced; any other kind of file at
    // that path makes the open fail.
    if (lstat(link.c_str(), &existing) == 0) {
      if (!S_ISLNK(existing.st_mode)) {
        error = link + " exists and is not a symlink; not replacing it";
        return false;
      }
      unlink(link.c_str());
    }
    if (symlink(slave, link.c_str()) != 0) {
      error = errno_text("cannot make the link " + link);
      return false;
    }
    sink.pty_link = link;
  }
  return true;
}

static bool open_tcp(const std::string& address, bool listening, LineSink& sink, std::string& error) {
  std::string host, port;
  if (!split_host_port(address, host, port)) {
    error = "\"" + address + "\" is not HOST:PORT";
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = listening ? AI_PASSIVE : 0;
  addrinfo* found = nullptr;
  // An empty host with AI_PASSIVE binds every local address; for a connect it means the loopback
  // address.
  const int lookup = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
  if (lookup != 0) {
    error = address + ": " + gai_strerror(lookup);
    return false;
  }
  int fd = -1;
  // Tries each resolved address in turn until one binds and listens, or connects; error keeps the
  // text of the last failure and is returned only when all fail.
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int yes = 1;
    if (listening) {
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      // Backlog 1, since only the first client is ever accepted.
      if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 1) == 0) break;
    } else if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      break;
    }
    error = errno_text(address);
    close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  if (fd < 0) return false;
  if (listening) {
    sink.listen_fd = fd;
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    // Asks for the bound port so that a request for port 0 reports the port the kernel actually
    // chose.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
    const uint16_t bound_port = bound.ss_family == AF_INET6
                                    ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                    : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    sink.line_name = (host.empty() ? std::string("*") : host) + ":" + std::to_string(bound_port);
  } else {
    sink.fd = fd;
    // The connected socket is made non-blocking like the other lines; the listening one stays
    // blocking and is only accepted from after poll reports it ready.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    sink.line_name = address;
  }
  return true;
}

bool sink_open(const std::string& destination, uint32_t baud, FlowMode flow, LineSink& sink, std::string& error) {
  // Stored for every kind, so writes to a file or standard output are paced too when a baud rate
  // is given.
  sink.baud = baud;
  bool opened = false;
  if (destination == "-") {
    sink.kind = SinkKind::STANDARD_OUTPUT;
    sink.fd = STDOUT_FILENO;
    sink.line_name = "standard output";
    opened = true;
  } else if (destination == "pty" || destination.starts_with("pty:")) {
    sink.kind = SinkKind::PTY;
    // Both "pty" and "pty:" give no link, since the link path is taken only when text follows the
    // colon.
    opened = open_pty(destination.size() > 4 ? destination.substr(4) : std::string(), sink, error);
  } else if (destination.starts_with("tcp:")) {
    sink.kind = SinkKind::TCP_LISTEN;
    opened = open_tcp(destination.substr(4), true, sink, error);
  } else if (destination.starts_with("tcp-connect:")) {
    sink.kind = SinkKind::TCP_CONNECT;
    opened = open_tcp(destination.substr(12), false, sink, error);
  } else {
    std::string path = destination.starts_with("file:") ? destination.substr(5) : destination;
    struct stat info;
    // The "file:" prefix forces a plain file even for a character device; a path that cannot be
    // stat'ed, such as one that does not exist yet, is created as a file.
    if (!destination.starts_with("file:") && stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode)) {
      sink.kind = SinkKind::TTY;
      opened = open_tty(path, baud, flow, sink, error);
    } else {
      sink.kind = SinkKind::FILE;
      sink.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (sink.fd < 0) error = errno_text(path);
      sink.line_name = path;
      opened = sink.fd >= 0;
    }
  }
  // Releases whatever a partial open left behind, such as a descriptor or a symlink.
  if (!opened) sink_close(sink);
  return opened;
}

bool sink_open_capture(LineSink& sink, const std::string& path, std::string& error) {
  sink.capture_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (sink.capture_fd < 0) {
    error = errno_text(path);
    return false;
  }
  return true;
}

SinkStatus sink_wait_peer(LineSink& sink, std::string& error) {
  // Only the first wait accepts; once fd is set, later calls return OK at once.
  if (sink.kind == SinkKind::TCP_LISTEN && sink.fd < 0) {
    while (true) {
      if (sink_stop_requested()) return SinkStatus::STOPPED;
      pollfd p{sink.listen_fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      sink.fd = accept4(sink.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (sink.fd >= 0) break;
      if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
        error = errno_text("accept");
        return SinkStatus::FAILED;
      }
    }
    int yes = 1;
    setsockopt(sink.fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // The listener is closed after the first client, so no further connection is accepted.
    close(sink.listen_fd);
    sink.listen_fd = -1;
  } else if (sink.kind == SinkKind::PTY) {
    while (true) {
      if (sink_stop_requested()) return SinkStatus::STOPPED;
      pollfd p{sink.fd, POLLOUT, 0};
      // Relies on the hang-up state set up in open_pty: POLLHUP holds until the receiver opens the
      // slave side, then clears. The poll has no timeout, and the 20 ms nap sets the checking
      // rate.
      if (poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP)) break;
      sleep_until(now_ns() + 20000000);
    }
  }
  return SinkStatus::OK;
}

// Bytes that the far end sends back (a receiver's echo, a serial server's
// chatter) are read and dropped, so that they never fill up and stall it.
static void drop_input(LineSink& sink) {
  char discard[512];
  // Stops at the first read that returns nothing or fails, which on a non-blocking descriptor
  // includes EAGAIN.
  while (read(sink.fd, discard, sizeof discard) > 0) {
  }
}

static bool is_socket(SinkKind kind) { return kind == SinkKind::TCP_LISTEN || kind == SinkKind::TCP_CONNECT; }
static bool polls_far_end(SinkKind kind) {
  return kind == SinkKind::PTY || kind == SinkKind::TTY || is_socket(kind);
}

SinkStatus sink_write(LineSink& sink, std::string_view bytes, std::string& error) {
  size_t done = 0;
  while (done < bytes.size()) {
    if (sink_stop_requested()) return SinkStatus::STOPPED;
    size_t chunk = bytes.size() - done;
    if (sink.baud != 0) {
      // About 10 ms of line time per write.
      chunk = std::min<size_t>(chunk, std::max<uint32_t>(1, sink.baud / 1000));
      const int64_t now = now_ns();
      // A first write, or the first after sink_pause, starts the clock at the current time with no
      // bytes counted.
      if (!sink.pace_running) {
        sink.pace_running = true;
        sink.pace_origin_ns = now;
        sink.paced_bytes = 0;
      }
      // Time lost while the receiver held us back is not made up in a burst.
      if (now - pace_due_ns(sink.pace_origin_ns, sink.paced_bytes, sink.baud) > 100000000) {
        sink.pace_origin_ns = now;
        sink.paced_bytes = 0;
      }
      if (!sleep_until(pace_due_ns(sink.pace_origin_ns, sink.paced_bytes, sink.baud))) return SinkStatus::STOPPED;
    }
    if (polls_far_end(sink.kind)) {
      pollfd p{sink.fd, POLLOUT | POLLIN, 0};
      const int ready = poll(&p, 1, 100);
      if (ready < 0 && errno != EINTR) {
        error = errno_text("poll");
        return SinkStatus::FAILED;
      }
      // A timeout or interrupted poll goes back to the top, so the stop flag and the pacing
      // deadline are checked again before writing.
      if (ready <= 0) continue;
      if (p.revents & (POLLHUP | POLLERR)) return SinkStatus::HANGUP;
      if (p.revents & POLLIN) drop_input(sink);
      // With no room to write yet, loop until the far end has drained some of what it holds.
      if (!(p.revents & POLLOUT)) continue;
    }
    // send with MSG_NOSIGNAL turns a closed peer into EPIPE, not SIGPIPE.
    const ssize_t written = is_socket(sink.kind) ? send(sink.fd, bytes.data() + done, chunk, MSG_NOSIGNAL)
                                                 : write(sink.fd, bytes.data() + done, chunk);
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      if (errno == EPIPE || errno == EIO || errno == ECONNRESET) return SinkStatus::HANGUP;
      error = errno_text("write to " + sink.line_name);
      return SinkStatus::FAILED;
    }
    // Only the bytes the line accepted are copied, so the capture matches what was sent even after
    // short writes.
    if (sink.capture_fd >= 0) {
      const char* from = bytes.data() + done;
      size_t left = static_cast<size_t>(written);
      while (left > 0) {
        const ssize_t copied = write(sink.capture_fd, from, left);
        if (copied < 0 && errno == EINTR) continue;
        if (copied <= 0) {
          error = errno_text("capture file");
          return SinkStatus::FAILED;
        }
        from += copied;
        left -= static_cast<size_t>(copied);
      }
    }
    done += static_cast<size_t>(written);
    // Counts bytes actually written, so a short write moves the next deadline by only what left.
    sink.paced_bytes += written;
    sink.bytes_written += written;
  }
  return SinkStatus::OK;
}

SinkStatus sink_read(LineSink& sink, std::string& bytes, int wait_ms, std::string& error) {
  bytes.clear();
  if (sink_stop_requested()) return SinkStatus::STOPPED;
  pollfd p{sink.fd, POLLIN, 0};
  const int ready = poll(&p, 1, wait_ms);
  if (ready < 0 && errno != EINTR) {
    error = errno_text("poll");
    return SinkStatus::FAILED;
  }
  // A timeout returns OK with bytes empty, the same as nothing having arrived.
  if (ready <= 0) return SinkStatus::OK;
  if (p.revents & POLLIN) {
    char buffer[16384];
    const ssize_t got = read(sink.fd, buffer, sizeof buffer);
    if (got > 0) {
      bytes.assign(buffer, static_cast<size_t>(got));
      return SinkStatus::OK;
    }
    // A pty master reports EIO once the receiver has closed its side; a read of 0 bytes means end
    // of stream.
    if (got == 0 || errno == EIO || errno == ECONNRESET) return SinkStatus::HANGUP;
    if (errno == EAGAIN || errno == EINTR) return SinkStatus::OK;
    error = errno_text("read from " + sink.line_name);
    return SinkStatus::FAILED;
  }
  return (p.revents & (POLLHUP | POLLERR)) ? SinkStatus::HANGUP : SinkStatus::OK;
}

SinkStatus sink_pause(LineSink& sink, uint32_t milliseconds) {
  // Clearing the flag restarts pacing after the pause; otherwise a pause under 100 ms would be
  // made up by a burst of the bytes that fell due during it.
  sink.pace_running = false;
  if (!sleep_until(now_ns() + static_cast<int64_t>(milliseconds) * 1000000)) return SinkStatus::STOPPED;
  return SinkStatus::OK;
}

SinkStatus sink_hold(LineSink& sink) {
  if (!polls_far_end(sink.kind)) return SinkStatus::OK;
  while (!sink_stop_requested()) {
    pollfd p{sink.fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    if (p.revents & (POLLHUP | POLLERR)) return SinkStatus::HANGUP;
    if (p.revents & POLLIN) {
      char discard[512];
      const ssize_t got = read(sink.fd, discard, sizeof discard);
      // Only a socket treats a 0-byte read as a hang-up; a pty or tty signals one through POLLHUP
      // or POLLERR.
      if (got == 0 && is_socket(sink.kind)) return SinkStatus::HANGUP;
    }
  }
  return SinkStatus::STOPPED;
}

// Lets what the kernel still holds leave the line, but never waits long: a
// receiver that holds CTS low must not keep the sender from ending.
static void drain_briefly(LineSink& sink) {
  // Gives up after two seconds, checking the output queue every 10 ms.
  const int64_t give_up = now_ns() + 2000000000;
  int queued = 0;
  while (ioctl(sink.fd, TIOCOUTQ, &queued) == 0 && queued > 0 && now_ns() < give_up) {
    sleep_until(now_ns() + 10000000);
  }
}

void sink_close(LineSink& sink) {
  // Drains and restores settings before the close, since both need the descriptor still open.
  if (sink.fd >= 0 && sink.kind == SinkKind::TTY) {
    drain_briefly(sink);
    if (sink.restore_termios) tcsetattr(sink.fd, TCSANOW, &sink.saved_termios);
  }
  // Standard output is never closed, only forgotten.
  if (sink.fd >= 0 && sink.kind != SinkKind::STANDARD_OUTPUT) close(sink.fd);
  if (sink.listen_fd >= 0) close(sink.listen_fd);
  if (sink.capture_fd >= 0) close(sink.capture_fd);
  if (!sink.pty_link.empty()) unlink(sink.pty_link.c_str());
  // Resetting every descriptor to -1 and clearing the link lets sink_close run more than once, as
  // it does after a failed open.
  sink.fd = sink.listen_fd = sink.capture_fd = -1;
  sink.pty_link.clear();
}
