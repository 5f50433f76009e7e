#pragma once
// One kind of host line, as the dispatcher (host_line.cpp) drives it. Each
// kind keeps its own record, made by its open and handed back to every call.
// A kind is added by a file that defines its HostLineBackend and one entry in
// host_line_kinds.h.
//
// The dispatcher calls, on each service: follow_uart, then receive, then
// transmit. Any of them may find the host end gone (and say why in *loss);
// the dispatcher then closes the line, clears the UART's modem inputs and calls reopen after a
// back-off (reopen_backoff.h) until it succeeds.
#include <cstddef>
#include <cstdint>

#include "platform/lines/line_loss.h"

struct Uart;
struct HostLine;

enum ReopenResult : uint8_t { REOPEN_DONE, REOPEN_PENDING, REOPEN_FAILED };

struct HostLineBackend {
  // What a QUARNEL_COMn value starts with to name this kind ("" matches any).
  const char* prefix;
  // Opens the line named by the text after the prefix; returns its record,
  // or nullptr with the reason.
  void* (*open)(const char* target, char* reason, size_t reason_size);
  // Gives the host end the UART's speed, frame and modem outputs, and the
  // UART the far end's modem inputs.
  void (*follow_uart)(void* line, Uart* uart, int64_t now_ns, int64_t* deadline_ns, LineLoss* loss);
  // Moves bytes from the host into the UART as far as it has room.
  bool (*receive)(void* line, Uart* uart, int64_t now_ns, int64_t* deadline_ns, LineLoss* loss);
  // Moves bytes the UART transmitted to the host.
  bool (*transmit)(void* line, Uart* uart, LineLoss* loss);
  // The descriptor to wait on and the events wanted now; -1 if none.
  int (*poll_fd)(void* line, Uart* uart, short* events);
  // What a wait on that descriptor found (poll's revents): a kind that reads
  // only when its descriptor was found readable learns it here. Null for a
  // kind that does not care.
  void (*polled)(void* line, short revents);
  // Lets go of the host end (also after a loss); the record stays.
  void (*close)(void* line);
  // Takes the host end again after a loss; PENDING while a connection is
  // under way (poll_fd then names it). Null for a kind that is never lost.
  ReopenResult (*reopen)(void* line);
  // Frees the record (closed first).
  void (*destroy)(void* line);
};

// A line of a kind defined outside platform/ (tests' memory line).
HostLine* host_line_create(const HostLineBackend* backend, void* line);
