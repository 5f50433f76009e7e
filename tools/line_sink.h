#pragma once
// Where the sender's stream goes: standard output, a file, a tty (raw, with
// RTS/CTS when the line has modem wires), a pty that the sender creates for a
// receiver to open, or a TCP peer. Writes are paced at a baud rate when one
// is given, and stop at once when the far end hangs up or a stop is asked for.
#include <cstdint>
#include <string>
#include <string_view>

#include <termios.h>

enum class FlowMode : uint8_t { AUTO, RTSCTS, NONE };
enum class SinkKind : uint8_t { STANDARD_OUTPUT, FILE, TTY, PTY, TCP_LISTEN, TCP_CONNECT };
enum class SinkStatus : uint8_t { OK, HANGUP, STOPPED, FAILED };

struct LineSink {
  SinkKind kind = SinkKind::STANDARD_OUTPUT;
  int fd = -1;
  int listen_fd = -1;
  int capture_fd = -1;
  bool hardware_flow = false;  // the kernel gates output on CTS
  bool restore_termios = false;
  uint32_t baud = 0;           // 0: unpaced
  int64_t pace_origin_ns = 0;
  int64_t paced_bytes = 0;
  bool pace_running = false;
  int64_t bytes_written = 0;
  std::string line_name;  // pty: the path a receiver opens; tcp: host:port
  std::string pty_link;   // symlink made to line_name, removed on close
  termios saved_termios{};  // the tty's settings before we changed them
};

// Destinations: "-" (standard output), "file:PATH", "pty" or "pty:LINK" (a
// new pty; LINK becomes a symlink to the side a receiver opens),
// "tcp:HOST:PORT" (listen there, as a serial server does, and send to the
// first client; port 0 picks a free one), "tcp-connect:HOST:PORT", or a
// path: a character device is driven as a tty, anything else is a file.
bool sink_open(const std::string& destination, uint32_t baud, FlowMode flow, LineSink& sink,
               std::string& error);
// Every byte sent is also written to this file, a stream for "replay:".
bool sink_open_capture(LineSink& sink, const std::string& path, std::string& error);

// Waits for the far end: a client on a listening socket, the first opening
// of a pty's other side. Returns at once for other destinations.
SinkStatus sink_wait_peer(LineSink& sink, std::string& error);

SinkStatus sink_write(LineSink& sink, std::string_view bytes, std::string& error);
// Reads what has arrived from the far end, waiting up to `wait_ms` for it;
// OK with nothing read when none came.
SinkStatus sink_read(LineSink& sink, std::string& bytes, int wait_ms, std::string& error);
// Leaves the line idle; pacing starts afresh afterwards.
SinkStatus sink_pause(LineSink& sink, uint32_t milliseconds);
// Waits, sending nothing, until the far end hangs up (HANGUP) or a stop is
// asked for; returns OK at once for a file or standard output.
SinkStatus sink_hold(LineSink& sink);
void sink_close(LineSink& sink);

// Async-signal-safe: makes writes and pauses return STOPPED.
void sink_request_stop();
bool sink_stop_requested();

// When byte number `index` of a paced run may leave: 10 bits a byte (8N1).
int64_t pace_due_ns(int64_t origin_ns, int64_t index, uint32_t baud);
