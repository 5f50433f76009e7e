#pragma once
// What is behind a UART on the host: a tty or pty, a raw TCP connection to a
// serial server, a Telnet connection to one that takes COM port control
// (RFC 2217), a captured byte stream replayed at the programmed line rate, or
// (for tests) memory. Each kind is a backend (host_line_backend.h).
//
// Flow control is the UART's RTS: while it is low no byte is taken from the
// host, which keeps it (in the kernel, the socket or the capture), so a line
// without modem wires is held back with nothing lost. Bytes are taken only as
// far as the receive FIFO has room.
#include <cstddef>
#include <cstdint>

#include "platform/lines/host_line_events.h"

struct HostLine;
struct Uart;

// Opens the line a QUARNEL_COMn value names: a tty or pty path, tcp:HOST:PORT,
// rfc2217:HOST:PORT or replay:PATH. On failure returns nullptr with the reason (errno text or
// "port busy") in reason.
HostLine* host_line_open(const char* line_setting, char* reason, size_t reason_size);
void host_line_close(HostLine* line);

// ---- For the interrupt thread (the only caller once the line is attached) ----
// Moves what it can between the line and its UART (received bytes, sent
// bytes, modem lines, speed and frame); true if anything moved. Lowers
// *deadline_ns to the next moment it must be called even without activity on
// its descriptor (pacing, retries, modem polls). A line whose host end went
// away is reopened here, with back-off.
bool host_line_service(HostLine* line, Uart* uart, int64_t now_ns, int64_t* deadline_ns);
// The descriptor to wait on and the poll events wanted now; -1 if none.
int host_line_poll_fd(HostLine* line, Uart* uart, short* events);
// What the wait on that descriptor found (poll's revents, 0 for nothing).
// A line reads its descriptor only after a wait found it readable, and again
// only while its reads come back full, so a busy line costs no reads that
// find nothing.
void host_line_polled(HostLine* line, short revents);

// ---- For the program's thread ----
// The line's changes (opened, lost, reopened) in order, once each; false when
// none is waiting.
bool host_line_take_event(HostLine* line, HostLineEvent& event);
// How many events the line has raised so far: the thread that serves it
// wakes the program's thread when the count moves.
uint32_t host_line_events_raised(HostLine* line);
// Up, down since when, or reconnecting.
HostLineStatus host_line_status(HostLine* line);
