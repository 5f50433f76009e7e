#pragma once
// The host line record shared by the line kinds' files.
#include <termios.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/lines/host_line.h"
#include "platform/machine/uart.h"

enum HostLineKind : uint8_t { LINE_MEMORY, LINE_TTY, LINE_TCP, LINE_REPLAY };

constexpr size_t HOST_READ_CHUNK = 4096;

struct HostLine {
  HostLineKind kind = LINE_MEMORY;

  // Memory: the test's two directions.
  std::mutex memory_lock;
  std::deque<uint8_t> memory_in;
  std::vector<uint8_t> memory_out;

  // Descriptor lines (tty, tcp).
  std::string path;  // tty path, or host:port
  std::string tcp_host, tcp_port;
  // The server's address as first resolved (reconnects never wait on name
  // lookups), and whether a non-blocking connect is under way.
  unsigned char tcp_address[128];
  uint32_t tcp_address_size = 0;
  int tcp_family = 0;
  bool tcp_connecting = false;
  int fd = -1;
  uint8_t input[HOST_READ_CHUNK];  // read from the host, not yet in the FIFO
  size_t input_start = 0, input_end = 0;
  uint8_t output[HOST_READ_CHUNK];  // from the UART, not yet written to the host
  size_t output_start = 0, output_end = 0;
  uint32_t applied_generation = UINT32_MAX;  // UART settings already given to the host
  int64_t next_modem_poll_ns = 0;
  int64_t next_reopen_ns = 0;
  int64_t reopen_backoff_ns = 0;
  bool is_pty = false;
  bool break_on = false;
  bool have_saved_termios = false;
  termios saved_termios{};  // as found at open, put back at close

  // Replay: the capture file, played through input[] (not polled: a
  // regular file is always readable, the pacing decides).
  int replay_fd = -1;
  int64_t replay_due_ns = 0;
};

bool memory_line_service(HostLine& line, Uart* uart);

bool tty_line_open(HostLine& line, char* reason, size_t reason_size);
void tty_line_close(HostLine& line);
bool tty_line_service(HostLine& line, Uart* uart, int64_t now_ns, int64_t* deadline_ns);

bool tcp_line_open(HostLine& line, char* reason, size_t reason_size);
bool tcp_line_service(HostLine& line, Uart* uart, int64_t now_ns, int64_t* deadline_ns);

bool replay_line_open(HostLine& line, char* reason, size_t reason_size);
void replay_line_close(HostLine& line);
bool replay_line_service(HostLine& line, Uart* uart, int64_t now_ns, int64_t* deadline_ns);

// Shared by the descriptor kinds: move bytes from line.input into the UART as
// far as it has room; read more from fd when input is used up. Returns true
// if anything moved; sets hung_up when the host end went away.
bool fd_line_receive(HostLine& line, Uart* uart, int64_t now_ns, bool* hung_up);
// Moves transmitted bytes from the UART to fd. Returns true if anything moved.
bool fd_line_transmit(HostLine& line, Uart* uart, bool* hung_up);
