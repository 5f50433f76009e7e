#pragma once
// A host descriptor behind a UART (tty, pty, socket) with a buffer each way:
// bytes read from the host wait here until the UART has room, bytes the UART
// sent wait until the host takes them. Shared by the descriptor kinds.
#include <cstddef>
#include <cstdint>

#include "platform/lines/line_loss.h"

struct Uart;

constexpr size_t FD_CHANNEL_BYTES = 4096;

struct FdChannel {
  int fd = -1;
  uint8_t input[FD_CHANNEL_BYTES];  // read from the host, not yet in the UART
  size_t input_start = 0, input_end = 0;
  uint8_t output[FD_CHANNEL_BYTES];  // for the host, not yet written
  size_t output_start = 0, output_end = 0;
  // The descriptor may hold bytes: set when a wait found it readable (or
  // hung up), cleared by a read that did not fill the buffer. A read is made
  // only while it is set, so that none returns EAGAIN on a busy line.
  bool may_read = true;
};

// Empties both buffers (a new connection or device starts clean); the
// descriptor counts as readable until a read finds it drained.
void fd_channel_clear(FdChannel& channel);
// Closes the descriptor if open.
void fd_channel_close(FdChannel& channel);

// Reads into the empty input buffer; the count read, 0 when nothing came
// (or the descriptor was not found readable since it was last drained).
// Says in *loss when the host end went away.
size_t fd_channel_read(FdChannel& channel, LineLoss* loss);
// Moves buffered input into the UART as far as it has room, reading more as
// the buffer empties (never while the UART has no room, so RTS low leaves the
// bytes with the host). True if anything moved.
bool fd_channel_receive(FdChannel& channel, Uart* uart, int64_t now_ns, LineLoss* loss);
// Writes the output buffer; true if anything was written.
bool fd_channel_flush(FdChannel& channel, LineLoss* loss);
// Moves what the UART transmitted to the descriptor. True if anything moved.
bool fd_channel_transmit(FdChannel& channel, Uart* uart, LineLoss* loss);
// Takes what a wait on the descriptor found (poll's revents).
void fd_channel_polled(FdChannel& channel, short revents);
// Poll events for the buffers' state: POLLIN when input is used up and the
// UART has room, POLLOUT while output waits. -1 when nothing is wanted.
int fd_channel_poll(const FdChannel& channel, Uart* uart, short* events);
