/*
 * Moves bytes between a host descriptor and a UART through the channel's two buffers. Receive
 * refills the input buffer only once it is empty and the UART has room; transmit takes more from
 * the UART only once the last batch is fully written. A short read clears may_read and
 * fd_channel_polled sets it again, so reads follow poll results. fd_channel_poll asks for POLLIN
 * and POLLOUT under the same conditions. A closed or failed host end is reported through LineLoss.
 */
#include "platform/lines/fd_channel.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "platform/machine/uart.h"

void fd_channel_clear(FdChannel& channel) {
  channel.input_start = channel.input_end = 0;
  channel.output_start = channel.output_end = 0;
  // Set so that the first read after a clear is tried without waiting for poll.
  channel.may_read = true;
}

void fd_channel_close(FdChannel& channel) {
  if (channel.fd >= 0) close(channel.fd);
  channel.fd = -1;
}

// With a 4096-byte buffer, a read of 100 clears may_read and a read of 4096 leaves it set; EINTR
// leaves it set so the read is retried.
size_t fd_channel_read(FdChannel& channel, LineLoss* loss) {
  if (!channel.may_read) return 0;
  ssize_t got = read(channel.fd, channel.input, sizeof channel.input);
  // Short of a full buffer the descriptor is drained (bytes that came since
  // make the next wait return at once: poll is level-triggered).
  if (got < static_cast<ssize_t>(sizeof channel.input) && !(got < 0 && errno == EINTR)) channel.may_read = false;
  if (got <= 0) {
    // A read of 0 is end of file: the far end closed, reported with error 0.
    if (got == 0) {
      line_lost(loss, 0);
    } else if (errno != EAGAIN && errno != EINTR) {
      line_lost(loss, errno);
    }
    return 0;
  }
  channel.input_start = 0;
  channel.input_end = static_cast<size_t>(got);
  return channel.input_end;
}

bool fd_channel_receive(FdChannel& channel, Uart* uart, int64_t now_ns, LineLoss* loss) {
  bool moved = false;
  size_t room = uart_rx_room(uart);
  while (room) {
    // Returns once the buffer is empty and a read brings nothing.
    if (channel.input_start == channel.input_end && !fd_channel_read(channel, loss)) return moved;
    size_t n = std::min(room, channel.input_end - channel.input_start);
    uart_rx_deliver(uart, channel.input + channel.input_start, n, now_ns);
    channel.input_start += n;
    room -= n;
    moved = true;
  }
  return moved;
}

bool fd_channel_flush(FdChannel& channel, LineLoss* loss) {
  bool moved = false;
  while (channel.output_start != channel.output_end) {
    ssize_t put = write(channel.fd, channel.output + channel.output_start, channel.output_end - channel.output_start);
    if (put <= 0) {
      // EAGAIN and EINTR keep the unwritten rest for a later POLLOUT wait.
      if (put < 0 && errno != EAGAIN && errno != EINTR) line_lost(loss, errno);
      return moved;
    }
    channel.output_start += static_cast<size_t>(put);
    moved = true;
  }
  return moved;
}

bool fd_channel_transmit(FdChannel& channel, Uart* uart, LineLoss* loss) {
  bool moved = false;
  for (;;) {
    if (channel.output_start == channel.output_end) {
      channel.output_start = 0;
      channel.output_end = uart_take_tx(uart, channel.output, sizeof channel.output);
      if (!channel.output_end) return moved;
    }
    moved |= fd_channel_flush(channel, loss);
    // Stops when the host left bytes unwritten or the line was lost; otherwise it fetches the
    // UART's next batch.
    if (channel.output_start != channel.output_end || loss->lost) return moved;
  }
}

void fd_channel_polled(FdChannel& channel, short revents) {
  if (revents & (POLLIN | POLLHUP | POLLERR)) channel.may_read = true;
}

int fd_channel_poll(const FdChannel& channel, Uart* uart, short* events) {
  if (channel.fd < 0) return -1;
  short wanted = 0;
  if (channel.input_start == channel.input_end && uart_rx_room(uart)) wanted |= POLLIN;
  if (channel.output_start != channel.output_end) wanted |= POLLOUT;
  *events = wanted;
  return wanted ? channel.fd : -1;
}
