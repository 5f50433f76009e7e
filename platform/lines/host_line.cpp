#include "platform/lines/host_line.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/lines/host_line_kinds.h"
#include "platform/base/host_time.h"
#include "platform/machine/hardware_events.h"

namespace {

bool starts_with(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

HostLine* host_line_open(const char* spec, char* reason, size_t reason_size) {
  HostLine* line = new HostLine;
  bool opened;
  if (starts_with(spec, "tcp:")) {
    line->kind = LINE_TCP;
    line->path = spec + 4;
    opened = tcp_line_open(*line, reason, reason_size);
  } else if (starts_with(spec, "replay:")) {
    line->kind = LINE_REPLAY;
    line->path = spec + 7;
    opened = replay_line_open(*line, reason, reason_size);
  } else {
    line->kind = LINE_TTY;
    line->path = spec;
    opened = tty_line_open(*line, reason, reason_size);
  }
  if (!opened) {
    delete line;
    return nullptr;
  }
  return line;
}

HostLine* host_line_memory() { return new HostLine; }

void host_line_close(HostLine* line) {
  if (!line) return;
  if (line->kind == LINE_TTY) {
    tty_line_close(*line);
  } else if (line->kind == LINE_REPLAY) {
    replay_line_close(*line);
  } else if (line->fd >= 0) {
    close(line->fd);
  }
  delete line;
}

bool host_line_service(HostLine* line, Uart* uart, int64_t now_ns, int64_t* deadline_ns) {
  switch (line->kind) {
    case LINE_MEMORY:
      return memory_line_service(*line, uart);
    case LINE_TTY:
      return tty_line_service(*line, uart, now_ns, deadline_ns);
    case LINE_TCP:
      return tcp_line_service(*line, uart, now_ns, deadline_ns);
    case LINE_REPLAY:
      return replay_line_service(*line, uart, now_ns, deadline_ns);
  }
  return false;
}

int host_line_poll_fd(HostLine* line, Uart* uart, short* events) {
  if (line->fd < 0) return -1;
  if (line->tcp_connecting) {
    *events = POLLOUT;
    return line->fd;
  }
  short wanted = 0;
  if (line->input_start == line->input_end && uart_rx_room(uart)) wanted |= POLLIN;
  if (line->output_start != line->output_end) wanted |= POLLOUT;
  *events = wanted;
  return wanted ? line->fd : -1;
}

// ---- Memory ----

void memory_line_send(HostLine* line, const void* bytes, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  {
    std::lock_guard guard(line->memory_lock);
    line->memory_in.insert(line->memory_in.end(), p, p + count);
  }
  hardware_state_changed();
}

size_t memory_line_unsent(HostLine* line) {
  std::lock_guard guard(line->memory_lock);
  return line->memory_in.size();
}

size_t memory_line_take_received(HostLine* line, uint8_t* out, size_t max) {
  std::lock_guard guard(line->memory_lock);
  size_t n = std::min(max, line->memory_out.size());
  std::copy_n(line->memory_out.begin(), n, out);
  line->memory_out.erase(line->memory_out.begin(), line->memory_out.begin() + static_cast<long>(n));
  return n;
}

bool memory_line_service(HostLine& line, Uart* uart) {
  bool moved = false;
  uint8_t chunk[UART_FIFO_BYTES];
  size_t room = uart_rx_room(uart);
  {
    std::lock_guard guard(line.memory_lock);
    size_t n = std::min(room, line.memory_in.size());
    if (n) {
      std::copy_n(line.memory_in.begin(), n, chunk);
      line.memory_in.erase(line.memory_in.begin(), line.memory_in.begin() + static_cast<long>(n));
      uart_rx_deliver(uart, chunk, n, host_now_ns());
      moved = true;
    }
  }
  uint8_t sent[256];
  while (size_t n = uart_take_tx(uart, sent, sizeof sent)) {
    std::lock_guard guard(line.memory_lock);
    line.memory_out.insert(line.memory_out.end(), sent, sent + n);
    moved = true;
  }
  return moved;
}

// ---- Descriptor lines ----

bool fd_line_receive(HostLine& line, Uart* uart, int64_t now_ns, bool* hung_up) {
  bool moved = false;
  size_t room = uart_rx_room(uart);
  while (room) {
    if (line.input_start == line.input_end) {
      ssize_t got = read(line.fd, line.input, sizeof line.input);
      if (got <= 0) {
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) *hung_up = true;
        return moved;
      }
      line.input_start = 0;
      line.input_end = static_cast<size_t>(got);
    }
    size_t n = std::min(room, line.input_end - line.input_start);
    uart_rx_deliver(uart, line.input + line.input_start, n, now_ns);
    line.input_start += n;
    room -= n;
    moved = true;
  }
  return moved;
}

bool fd_line_transmit(HostLine& line, Uart* uart, bool* hung_up) {
  bool moved = false;
  for (;;) {
    if (line.output_start == line.output_end) {
      line.output_start = 0;
      line.output_end = uart_take_tx(uart, line.output, sizeof line.output);
      if (!line.output_end) return moved;
    }
    ssize_t put = write(line.fd, line.output + line.output_start, line.output_end - line.output_start);
    if (put <= 0) {
      if (put < 0 && errno != EAGAIN && errno != EINTR) *hung_up = true;
      return moved;
    }
    line.output_start += static_cast<size_t>(put);
    moved = true;
  }
}
