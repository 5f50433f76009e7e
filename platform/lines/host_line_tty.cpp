// A tty or pty behind a UART: raw termios at the programmed speed and frame,
// DTR/RTS and CTS/DSR/RI/DCD through the modem ioctls, locked against a
// second user, reopened when the device comes back after vanishing.
//
// Only the same kind of device is reopened. A USB adapter that comes back is
// the same device again; a pseudo-terminal's number is handed by the kernel
// to the next terminal opened, so a pty named by its own /dev/pts path is
// never reopened (a link that a program such as socat keeps pointing at its
// current pty is followed, as long as it names a pty again).
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/serial_speed.h"
#include "platform/lines/fd_channel.h"
#include "platform/lines/host_line_kinds.h"
#include "platform/lines/modem_poll.h"
#include "platform/machine/uart.h"

namespace {

// A pty has no modem wires; its far end counts as present and ready.
constexpr uint8_t PTY_MODEM_LINES = MSR_CTS | MSR_DSR | MSR_DCD;

struct TtyLine {
  std::string path;
  FdChannel channel;
  uint32_t applied_generation = UINT32_MAX;  // UART settings already given to the host
  UartLineSettings applied{};                // what they were (valid once a generation is applied)
  ModemPoll modem_poll;
  uint8_t modem_lines_read = 0xFF;           // as the last read found them (none yet)
  bool busy_since_poll = false;              // bytes moved or settings followed since that read
  bool is_pty = false;
  bool break_on = false;
  bool have_saved_termios = false;
  termios saved_termios{};  // as found at open, put back at close
  // What the first open found, which a reopen must find again.
  bool first_was_pty = false;
  unsigned first_major = 0;
  bool path_is_the_device = false;  // not a link: the path itself is the node
  bool refusal_reported = false;
};

TtyLine& tty(void* line) { return *static_cast<TtyLine*>(line); }


void fail(char* reason, size_t reason_size, const char* text) { std::snprintf(reason, reason_size, "%s", text); }

bool open_device(TtyLine& line, char* reason, size_t reason_size) {
  int fd = open(line.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EBUSY) {
      fail(reason, reason_size, "port busy: another program has it open");
    } else {
      fail(reason, reason_size, std::strerror(errno));
    }
    return false;
  }
  if (!isatty(fd)) {
    close(fd);
    fail(reason, reason_size, "not a serial device");
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    fail(reason, reason_size, "port busy: another program has it open");
    return false;
  }
  ioctl(fd, TIOCEXCL);
  termios saved;
  if (tcgetattr(fd, &saved) != 0) {
    int error = errno;
    close(fd);
    fail(reason, reason_size, std::strerror(error));
    return false;
  }
  line.saved_termios = saved;
  line.have_saved_termios = true;
  int modem;
  line.is_pty = ioctl(fd, TIOCMGET, &modem) != 0;
  line.channel.fd = fd;
  fd_channel_clear(line.channel);
  line.applied_generation = UINT32_MAX;  // apply speed, frame and outputs afresh
  line.modem_poll = ModemPoll{};
  line.break_on = false;
  return true;
}

// Speed, frame and break: a terminal-settings call, so made only when one of
// them changed.
void apply_frame(TtyLine& line, const UartLineSettings& settings) {
  termios raw = line.saved_termios;
  cfmakeraw(&raw);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
  raw.c_cflag |= CLOCAL | CREAD | HUPCL;
  UartFrame frame = uart_frame(settings.lcr);
  constexpr tcflag_t SIZES[4] = {CS5, CS6, CS7, CS8};
  raw.c_cflag |= SIZES[frame.data_bits - 5];
  if (frame.stop_halves > 2) raw.c_cflag |= CSTOPB;
  if (frame.parity != UART_PARITY_NONE) raw.c_cflag |= PARENB;
  // Linux's stick parity: CMSPAR with PARODD is mark, without it space.
  if (frame.parity == UART_PARITY_ODD || frame.parity == UART_PARITY_MARK) raw.c_cflag |= PARODD;
  if (frame.parity == UART_PARITY_MARK || frame.parity == UART_PARITY_SPACE) raw.c_cflag |= CMSPAR;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  speed_t speed = serial_speed_nearest(uart_baud(settings.divisor));  // the standard speed nearest
  cfsetispeed(&raw, speed);
  cfsetospeed(&raw, speed);
  tcsetattr(line.channel.fd, TCSANOW, &raw);
}

void apply_break(TtyLine& line, const UartLineSettings& settings) {
  bool break_wanted = uart_frame(settings.lcr).break_on;
  if (break_wanted != line.break_on) {
    ioctl(line.channel.fd, break_wanted ? TIOCSBRK : TIOCCBRK);
    line.break_on = break_wanted;
  }
}

// DTR and RTS. A pty has no modem wires: its RTS lives only in the UART's
// settings, where the line's receive side already looks before it takes a
// byte (uart_rx_room), so flow control on a pty costs no system call.
void apply_outputs(TtyLine& line, const UartLineSettings& settings) {
  if (line.is_pty) return;
  int set = 0, clear = 0;
  (settings.outputs & MCR_DTR ? set : clear) |= TIOCM_DTR;
  (settings.outputs & MCR_RTS ? set : clear) |= TIOCM_RTS;
  if (set) ioctl(line.channel.fd, TIOCMBIS, &set);
  if (clear) ioctl(line.channel.fd, TIOCMBIC, &clear);
}

// Gives the host what changed since the settings last applied: RTS going up
// and down with flow control many times a second is not a terminal-settings
// call.
void follow_settings(TtyLine& line, const UartLineSettings& settings) {
  const bool fresh = line.applied_generation == UINT32_MAX;
  const UartLineSettings& was = line.applied;
  if (fresh || settings.divisor != was.divisor || (settings.lcr & ~LCR_BREAK) != (was.lcr & ~LCR_BREAK)) {
    apply_frame(line, settings);
  }
  apply_break(line, settings);
  if (fresh || settings.outputs != was.outputs) apply_outputs(line, settings);
  line.applied = settings;
}

// Says in *loss when the device has gone. True if the inputs differ from
// the last read.
bool read_modem_lines(TtyLine& line, Uart* uart, LineLoss* loss) {
  if (line.is_pty) {
    uart_set_modem_inputs(uart, PTY_MODEM_LINES);
    return false;
  }
  int bits;
  if (ioctl(line.channel.fd, TIOCMGET, &bits) != 0) {
    if (errno == EIO || errno == ENXIO || errno == ENODEV) line_lost(loss, errno);
    return false;
  }
  uint8_t lines = 0;
  if (bits & TIOCM_CTS) lines |= MSR_CTS;
  if (bits & TIOCM_DSR) lines |= MSR_DSR;
  if (bits & TIOCM_RNG) lines |= MSR_RI;
  if (bits & TIOCM_CAR) lines |= MSR_DCD;
  uart_set_modem_inputs(uart, lines);
  const bool changed = lines != line.modem_lines_read;
  line.modem_lines_read = lines;
  return changed;
}

void* tty_open(const char* path, char* reason, size_t reason_size) {
  TtyLine* line = new TtyLine;
  line->path = path;
  if (open_device(*line, reason, reason_size)) {
    struct stat node;
    line->first_was_pty = line->is_pty;
    if (fstat(line->channel.fd, &node) == 0) line->first_major = major(node.st_rdev);
    line->path_is_the_device = lstat(path, &node) == 0 && !S_ISLNK(node.st_mode);
    return line;
  }
  delete line;
  return nullptr;
}

// Says once why the line is not taken back.
void refuse(TtyLine& line, const char* why) {
  if (line.refusal_reported) return;
  line.refusal_reported = true;
  std::fprintf(stderr, "%s: %s; not reopened\n", line.path.c_str(), why);
}

void tty_follow_uart(void* record, Uart* uart, int64_t now_ns, int64_t* deadline_ns, LineLoss* loss) {
  TtyLine& line = tty(record);
  uint32_t generation;
  UartLineSettings settings = uart_line_settings(uart, &generation);
  if (generation != line.applied_generation) {
    follow_settings(line, settings);
    line.applied_generation = generation;
    line.busy_since_poll = true;
  }
  if (now_ns >= line.modem_poll.due_ns) {
    const bool changed = read_modem_lines(line, uart, loss);
    modem_poll_next(line.modem_poll, now_ns, changed || line.busy_since_poll);
    line.busy_since_poll = false;
  }
  if (!line.is_pty) *deadline_ns = std::min(*deadline_ns, line.modem_poll.due_ns);
}

bool tty_receive(void* record, Uart* uart, int64_t now_ns, int64_t*, LineLoss* loss) {
  TtyLine& line = tty(record);
  const bool moved = fd_channel_receive(line.channel, uart, now_ns, loss);
  line.busy_since_poll |= moved;
  return moved;
}

bool tty_transmit(void* record, Uart* uart, LineLoss* loss) {
  TtyLine& line = tty(record);
  const bool moved = fd_channel_transmit(line.channel, uart, loss);
  line.busy_since_poll |= moved;
  return moved;
}

int tty_poll_fd(void* line, Uart* uart, short* events) { return fd_channel_poll(tty(line).channel, uart, events); }

void tty_polled(void* line, short revents) { fd_channel_polled(tty(line).channel, revents); }

void tty_close(void* record) {
  TtyLine& line = tty(record);
  if (line.channel.fd < 0) return;
  // TCSANOW, never a drain: CTS may be low for good.
  if (line.have_saved_termios) tcsetattr(line.channel.fd, TCSANOW, &line.saved_termios);
  ioctl(line.channel.fd, TIOCNXCL);
  fd_channel_close(line.channel);
}

ReopenResult tty_reopen(void* record) {
  TtyLine& line = tty(record);
  if (line.first_was_pty && line.path_is_the_device) {
    refuse(line, "the pseudo-terminal was closed and its number may now belong to another terminal");
    return REOPEN_FAILED;
  }
  // Before opening: a node of another device kind is left alone, not even
  // opened (the device this line had may still come back under the path).
  struct stat node;
  if (stat(line.path.c_str(), &node) != 0) return REOPEN_FAILED;
  if (!S_ISCHR(node.st_mode) || (!line.first_was_pty && major(node.st_rdev) != line.first_major)) {
    refuse(line, "the path now names another kind of device");
    return REOPEN_FAILED;
  }
  char reason[128];
  if (!open_device(line, reason, sizeof reason)) return REOPEN_FAILED;
  if (line.is_pty != line.first_was_pty) {
    tty_close(record);
    refuse(line, "the path now names another kind of device");
    return REOPEN_FAILED;
  }
  line.refusal_reported = false;
  return REOPEN_DONE;
}

void tty_destroy(void* line) { delete &tty(line); }

}  // namespace

const HostLineBackend TTY_LINE = {"", tty_open, tty_follow_uart, tty_receive, tty_transmit,
                                  tty_poll_fd, tty_polled, tty_close, tty_reopen, tty_destroy};
