// A tty or pty behind a UART: raw termios at the programmed speed and frame,
// DTR/RTS and CTS/DSR/RI/DCD through the modem ioctls, locked against a
// second user, reopened when the device comes back after vanishing.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/lines/host_line_kinds.h"

namespace {

// How often the modem inputs are read back from a real tty.
constexpr int64_t MODEM_POLL_NS = 10000000;
constexpr int64_t REOPEN_FIRST_NS = 100000000;
constexpr int64_t REOPEN_MAX_NS = 2000000000;
// A pty has no modem wires; its far end counts as present and ready.
constexpr uint8_t PTY_MODEM_LINES = MSR_CTS | MSR_DSR | MSR_DCD;

struct SpeedEntry {
  uint32_t baud;
  speed_t code;
};

constexpr SpeedEntry SPEEDS[] = {
    {50, B50},       {75, B75},       {110, B110},     {134, B134},     {150, B150},   {200, B200},
    {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400}, {4800, B4800},
    {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// The standard host speed nearest to 115200 / divisor.
speed_t speed_for_divisor(uint16_t divisor) {
  uint32_t baud = 115200u / (divisor ? divisor : 65536u);
  const SpeedEntry* best = &SPEEDS[0];
  for (const SpeedEntry& entry : SPEEDS) {
    uint32_t gap = entry.baud > baud ? entry.baud - baud : baud - entry.baud;
    uint32_t best_gap = best->baud > baud ? best->baud - baud : baud - best->baud;
    if (gap < best_gap) best = &entry;
  }
  return best->code;
}

void fail(char* reason, size_t reason_size, const char* text) { std::snprintf(reason, reason_size, "%s", text); }

bool open_device(HostLine& line, char* reason, size_t reason_size) {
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
  line.fd = fd;
  line.applied_generation = UINT32_MAX;  // apply speed, frame and outputs afresh
  line.next_modem_poll_ns = 0;
  line.input_start = line.input_end = 0;
  line.output_start = line.output_end = 0;
  line.break_on = false;
  return true;
}

void apply_settings(HostLine& line, const UartLineSettings& settings) {
  termios raw = line.saved_termios;
  cfmakeraw(&raw);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
  raw.c_cflag |= CLOCAL | CREAD | HUPCL;
  constexpr tcflag_t SIZES[4] = {CS5, CS6, CS7, CS8};
  raw.c_cflag |= SIZES[settings.lcr & 0x03];
  if (settings.lcr & 0x04) raw.c_cflag |= CSTOPB;
  if (settings.lcr & 0x08) {
    raw.c_cflag |= PARENB;
    if (!(settings.lcr & 0x10)) raw.c_cflag |= PARODD;  // even-parity select clear: odd
    if (settings.lcr & 0x20) raw.c_cflag |= CMSPAR;     // stick parity: mark or space
  }
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  speed_t speed = speed_for_divisor(settings.divisor);
  cfsetispeed(&raw, speed);
  cfsetospeed(&raw, speed);
  tcsetattr(line.fd, TCSANOW, &raw);

  if (!line.is_pty) {
    int set = 0, clear = 0;
    (settings.outputs & MCR_DTR ? set : clear) |= TIOCM_DTR;
    (settings.outputs & MCR_RTS ? set : clear) |= TIOCM_RTS;
    if (set) ioctl(line.fd, TIOCMBIS, &set);
    if (clear) ioctl(line.fd, TIOCMBIC, &clear);
  }
  bool break_wanted = settings.lcr & LCR_BREAK;
  if (break_wanted != line.break_on) {
    ioctl(line.fd, break_wanted ? TIOCSBRK : TIOCCBRK);
    line.break_on = break_wanted;
  }
}

// False if the device has gone.
bool read_modem_lines(HostLine& line, Uart* uart) {
  if (line.is_pty) {
    uart_set_modem_inputs(uart, PTY_MODEM_LINES);
    return true;
  }
  int bits;
  if (ioctl(line.fd, TIOCMGET, &bits) != 0) return errno != EIO && errno != ENXIO && errno != ENODEV;
  uint8_t lines = 0;
  if (bits & TIOCM_CTS) lines |= MSR_CTS;
  if (bits & TIOCM_DSR) lines |= MSR_DSR;
  if (bits & TIOCM_RNG) lines |= MSR_RI;
  if (bits & TIOCM_CAR) lines |= MSR_DCD;
  uart_set_modem_inputs(uart, lines);
  return true;
}

void drop_device(HostLine& line, Uart* uart, int64_t now_ns) {
  tty_line_close(line);
  uart_set_modem_inputs(uart, 0);  // nothing on the far end any more
  line.reopen_backoff_ns = REOPEN_FIRST_NS;
  line.next_reopen_ns = now_ns + line.reopen_backoff_ns;
}

}  // namespace

bool tty_line_open(HostLine& line, char* reason, size_t reason_size) {
  return open_device(line, reason, reason_size);
}

void tty_line_close(HostLine& line) {
  if (line.fd < 0) return;
  // TCSANOW, never a drain: CTS may be low for good.
  if (line.have_saved_termios) tcsetattr(line.fd, TCSANOW, &line.saved_termios);
  ioctl(line.fd, TIOCNXCL);
  close(line.fd);
  line.fd = -1;
}

bool tty_line_service(HostLine& line, Uart* uart, int64_t now_ns, int64_t* deadline_ns) {
  if (line.fd < 0) {
    if (now_ns < line.next_reopen_ns) {
      *deadline_ns = std::min(*deadline_ns, line.next_reopen_ns);
      return false;
    }
    char reason[128];
    if (!open_device(line, reason, sizeof reason)) {
      // Gone, or not yet readable while udev sets permissions: try again later.
      line.reopen_backoff_ns = std::min(line.reopen_backoff_ns * 2, REOPEN_MAX_NS);
      line.next_reopen_ns = now_ns + line.reopen_backoff_ns;
      *deadline_ns = std::min(*deadline_ns, line.next_reopen_ns);
      return false;
    }
  }

  uint32_t generation;
  UartLineSettings settings = uart_line_settings(uart, &generation);
  if (generation != line.applied_generation) {
    apply_settings(line, settings);
    line.applied_generation = generation;
  }
  bool hung_up = false;
  if (now_ns >= line.next_modem_poll_ns) {
    hung_up = !read_modem_lines(line, uart);
    line.next_modem_poll_ns = now_ns + MODEM_POLL_NS;
  }
  if (!line.is_pty) *deadline_ns = std::min(*deadline_ns, line.next_modem_poll_ns);

  bool moved = false;
  if (!hung_up) moved |= fd_line_receive(line, uart, now_ns, &hung_up);
  if (!hung_up) moved |= fd_line_transmit(line, uart, &hung_up);
  if (hung_up) {
    drop_device(line, uart, now_ns);
    *deadline_ns = std::min(*deadline_ns, line.next_reopen_ns);
  }
  return moved;
}
