// A captured byte stream played into the UART at the programmed line rate:
// one character per character time (start, data, parity and stop bits).
// Held back while RTS is low; after a hold it resumes at the line rate
// rather than in a burst. The capture is read in pieces as it is played, so
// its size costs no memory; only a regular file can be a capture.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/lines/host_line_kinds.h"

namespace {

constexpr uint8_t REPLAY_MODEM_LINES = MSR_CTS | MSR_DSR | MSR_DCD;

// Bytes of the capture read and not yet played; false once it is played out.
bool have_bytes(HostLine& line) {
  if (line.input_start < line.input_end) return true;
  if (line.replay_fd < 0) return false;
  ssize_t got;
  do {
    got = read(line.replay_fd, line.input, sizeof line.input);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {  // the end of the capture, or it cannot be read further
    close(line.replay_fd);
    line.replay_fd = -1;
    return false;
  }
  line.input_start = 0;
  line.input_end = static_cast<size_t>(got);
  return true;
}

}  // namespace

bool replay_line_open(HostLine& line, char* reason, size_t reason_size) {
  // O_NONBLOCK: a FIFO named here must not hold up the start.
  const int fd = open(line.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    std::snprintf(reason, reason_size, "%s", std::strerror(errno));
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    std::snprintf(reason, reason_size, "not a regular file: a capture is played from a file");
    return false;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  line.replay_fd = fd;
  line.input_start = line.input_end = 0;
  line.replay_due_ns = 0;
  return true;
}

void replay_line_close(HostLine& line) {
  if (line.replay_fd >= 0) close(line.replay_fd);
  line.replay_fd = -1;
}

bool replay_line_service(HostLine& line, Uart* uart, int64_t now_ns, int64_t* deadline_ns) {
  uart_set_modem_inputs(uart, REPLAY_MODEM_LINES);
  bool moved = false;
  uint8_t discard[256];
  while (uart_take_tx(uart, discard, sizeof discard)) moved = true;  // nobody listens

  if (!have_bytes(line)) return moved;
  uint32_t generation;
  const int64_t char_ns = uart_char_time_ns(uart_line_settings(uart, &generation));
  size_t room = uart_rx_room(uart);
  if (!room) {
    line.replay_due_ns = 0;  // held back: start afresh when let go
    return moved;
  }
  if (line.replay_due_ns == 0) line.replay_due_ns = now_ns;
  while (room > 0 && line.replay_due_ns <= now_ns && have_bytes(line)) {
    size_t due = 0;
    const size_t held = line.input_end - line.input_start;
    while (due < room && due < held && line.replay_due_ns + static_cast<int64_t>(due) * char_ns <= now_ns)
      ++due;
    uart_rx_deliver(uart, line.input + line.input_start, due, now_ns);
    line.input_start += due;
    line.replay_due_ns += static_cast<int64_t>(due) * char_ns;
    room -= due;
    moved = true;
  }
  if (have_bytes(line)) *deadline_ns = std::min(*deadline_ns, line.replay_due_ns);
  return moved;
}
