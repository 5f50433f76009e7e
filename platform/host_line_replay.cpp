// A captured byte stream played into the UART at the programmed line rate:
// one character per character time (start, data, parity and stop bits).
// Held back while RTS is low; after a hold it resumes at the line rate
// rather than in a burst.
#include <errno.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/host_line_kinds.h"

namespace {

constexpr uint8_t REPLAY_MODEM_LINES = MSR_CTS | MSR_DSR | MSR_DCD;

}  // namespace

bool replay_line_open(HostLine& line, char* reason, size_t reason_size) {
  std::ifstream file(line.path, std::ios::binary);
  if (!file) {
    std::snprintf(reason, reason_size, "%s", std::strerror(errno ? errno : ENOENT));
    return false;
  }
  line.capture.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  line.replay_next = 0;
  line.replay_due_ns = 0;
  return true;
}

bool replay_line_service(HostLine& line, Uart* uart, int64_t now_ns, int64_t* deadline_ns) {
  uart_set_modem_inputs(uart, REPLAY_MODEM_LINES);
  bool moved = false;
  uint8_t discard[256];
  while (uart_take_tx(uart, discard, sizeof discard)) moved = true;  // nobody listens

  if (line.replay_next >= line.capture.size()) return moved;
  uint32_t generation;
  int64_t char_ns = uart_char_time_ns(uart_line_settings(uart, &generation));
  size_t room = uart_rx_room(uart);
  if (!room) {
    line.replay_due_ns = 0;  // held back: start afresh when let go
    return moved;
  }
  if (line.replay_due_ns == 0) line.replay_due_ns = now_ns;
  size_t due = 0;
  while (due < room && line.replay_next + due < line.capture.size() &&
         line.replay_due_ns + static_cast<int64_t>(due) * char_ns <= now_ns) {
    ++due;
  }
  if (due) {
    uart_rx_deliver(uart, line.capture.data() + line.replay_next, due, now_ns);
    line.replay_next += due;
    line.replay_due_ns += static_cast<int64_t>(due) * char_ns;
    moved = true;
  }
  if (line.replay_next < line.capture.size()) *deadline_ns = std::min(*deadline_ns, line.replay_due_ns);
  return moved;
}
