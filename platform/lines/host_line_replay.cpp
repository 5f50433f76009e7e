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

#include "platform/lines/fd_channel.h"
#include "platform/lines/host_line_kinds.h"
#include "platform/machine/uart.h"

namespace {

constexpr uint8_t REPLAY_MODEM_LINES = MSR_CTS | MSR_DSR | MSR_DCD;

// The capture file, played through the channel's input buffer (not polled:
// a regular file is always readable, the pacing decides).
struct ReplayLine {
  FdChannel capture;
  int64_t due_ns = 0;
};

ReplayLine& replay(void* line) { return *static_cast<ReplayLine*>(line); }

// Bytes of the capture read and not yet played; false once it is played out.
bool have_bytes(ReplayLine& line) {
  FdChannel& capture = line.capture;
  if (capture.input_start < capture.input_end) return true;
  if (capture.fd < 0) return false;
  ssize_t got;
  do {
    got = read(capture.fd, capture.input, sizeof capture.input);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {  // the end of the capture, or it cannot be read further
    fd_channel_close(capture);
    return false;
  }
  capture.input_start = 0;
  capture.input_end = static_cast<size_t>(got);
  return true;
}

void* replay_open(const char* path, char* reason, size_t reason_size) {
  // O_NONBLOCK: a FIFO named here must not hold up the start.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    std::snprintf(reason, reason_size, "%s", std::strerror(errno));
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    std::snprintf(reason, reason_size, "not a regular file: a capture is played from a file");
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  ReplayLine* line = new ReplayLine;
  line->capture.fd = fd;
  return line;
}

void replay_follow_uart(void*, Uart* uart, int64_t, int64_t*, LineLoss*) {
  uart_set_modem_inputs(uart, REPLAY_MODEM_LINES);
}

bool replay_receive(void* record, Uart* uart, int64_t now_ns, int64_t* deadline_ns, LineLoss*) {
  ReplayLine& line = replay(record);
  FdChannel& capture = line.capture;
  if (!have_bytes(line)) return false;
  uint32_t generation;
  const int64_t char_ns = uart_char_time_ns(uart_line_settings(uart, &generation));
  size_t room = uart_rx_room(uart);
  if (!room) {
    line.due_ns = 0;  // held back: start afresh when let go
    return false;
  }
  if (line.due_ns == 0) line.due_ns = now_ns;
  bool moved = false;
  while (room > 0 && line.due_ns <= now_ns && have_bytes(line)) {
    size_t due = 0;
    const size_t held = capture.input_end - capture.input_start;
    while (due < room && due < held && line.due_ns + static_cast<int64_t>(due) * char_ns <= now_ns) ++due;
    uart_rx_deliver(uart, capture.input + capture.input_start, due, now_ns);
    capture.input_start += due;
    line.due_ns += static_cast<int64_t>(due) * char_ns;
    room -= due;
    moved = true;
  }
  if (have_bytes(line)) *deadline_ns = std::min(*deadline_ns, line.due_ns);
  return moved;
}

// Nobody listens: what the UART sends is taken and dropped.
bool replay_transmit(void*, Uart* uart, LineLoss*) {
  bool moved = false;
  uint8_t discard[256];
  while (uart_take_tx(uart, discard, sizeof discard)) moved = true;
  return moved;
}

int replay_poll_fd(void*, Uart*, short*) { return -1; }

void replay_close(void* line) { fd_channel_close(replay(line).capture); }

void replay_destroy(void* line) { delete &replay(line); }

}  // namespace

const HostLineBackend REPLAY_LINE = {"replay:",       replay_open,     replay_follow_uart,
                                     replay_receive,  replay_transmit, replay_poll_fd,  nullptr,
                                     replay_close,    nullptr,         replay_destroy};
