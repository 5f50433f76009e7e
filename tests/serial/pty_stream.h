#pragma once
// A pseudo-terminal standing in for the serial line behind COM1, a writer
// that plays the far end, and the receive loop of a program that takes the
// bytes out of the driver's queue as the receiver does. Shared by the
// end-to-end test and the benchmark.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/memory.h"
#include "platform/bios/time_slice.h"
#include "serial/com_driver.h"
#include "tests/support/pty_pair.h"

// The far end: a thread that writes the bytes into the master as fast as
// the line takes them, waiting while it is held back. Stopping (or leaving
// the scope) ends the writing and joins the thread.
class PtyWriter {
 public:
  PtyWriter(int master, const std::vector<uint8_t>& bytes)
      : thread_([this, master, &bytes] { complete_ = write_all(master, bytes); }) {}
  ~PtyWriter() { stop(); }
  PtyWriter(const PtyWriter&) = delete;
  PtyWriter& operator=(const PtyWriter&) = delete;

  // True when every byte was written.
  bool stop() {
    stopping_.store(true);
    if (thread_.joinable()) thread_.join();
    return complete_;
  }

 private:
  bool write_all(int fd, const std::vector<uint8_t>& bytes) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    size_t done = 0;
    while (done < bytes.size() && !stopping_.load()) {
      const ssize_t n = write(fd, bytes.data() + done, std::min<size_t>(bytes.size() - done, 65536));
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        pollfd wait{fd, POLLOUT, 0};
        poll(&wait, 1, 50);
      } else {
        return false;
      }
    }
    return done == bytes.size();
  }

  std::atomic<bool> stopping_{false};
  bool complete_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

// Opens port 0 as the receiver does: 4096-byte queue, 8N1 at 115200 baud,
// DTR dropped and raised, RTS raised, flow control, FIFO at 14 bytes, flush.
// Returns the first failing result, or 0.
inline int16_t open_receiver_port() {
  const FarPointer block = far_malloc(4096 + 16);
  if (block.segment == 0) return COM_NO_BUFFER;
  const auto segment = static_cast<int16_t>(block.segment + (block.offset + 15) / 16);
  const int16_t steps[] = {
      com_set_rx_buffer(0, segment, 9), com_set_line_format(0, 0, 0, 3), com_open(0, 9),
      com_dtr(0, 'C'),                  com_dtr(0, 'S'),                  com_rts(0, 'S'),
  };
  for (int16_t result : steps) {
    if (result < 0) return result;
  }
  if (com_flow_control(0, 18) != 32) return COM_BAD_BUFFER_SIZE;
  com_set_fifo(0, 3);
  return com_rx_flush(0);
}

// Takes bytes out of port 0 until `count` have come or the time is up: at
// most 4096 per pass, giving the processor up when none wait.
inline std::vector<uint8_t> receive_bytes(size_t count, std::chrono::seconds limit) {
  std::vector<uint8_t> received;
  received.reserve(count);
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (received.size() < count && std::chrono::steady_clock::now() < give_up) {
    const int16_t waiting = com_rx_count(0);
    if (waiting <= 0) {
      pc_release_time_slice();
      continue;
    }
    for (int16_t i = 0; i < waiting && i < 4096; ++i) {
      const int16_t byte = com_get_char(0, 0);
      if (byte < 0) break;
      received.push_back(static_cast<uint8_t>(byte));
    }
  }
  return received;
}

inline std::vector<uint8_t> random_bytes(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 16);
  }
  return bytes;
}
