// Bytes per second from a pseudo-terminal to com_get_char: the far end writes
// as fast as the line takes it, the program drains the driver's queue as the
// receiver does (flow control on, at most 4096 bytes a pass).
#include <sys/resource.h>

#include <cstdio>

#include "platform/pc.h"
#include "tests/serial/pty_stream.h"

namespace {

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
  constexpr size_t BYTES = 64 * 1024 * 1024;
  PtyPair line;
  if (!pty_pair_open(line)) {
    std::fprintf(stderr, "bench_serial_pty: no pseudo-terminal\n");
    return 1;
  }
  setenv("QUARNEL_COM1", line.slave_path.c_str(), 1);
  pc_power_on();
  if (const int16_t result = open_receiver_port(); result != 0) {
    std::fprintf(stderr, "bench_serial_pty: the port did not open: %s", com_error_message(result));
    return 1;
  }

  const std::vector<uint8_t> sent = random_bytes(BYTES, 7);
  const double cpu_before = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  PtyWriter far_end(line.master, sent);
  const std::vector<uint8_t> received = receive_bytes(sent.size(), std::chrono::seconds(600));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = cpu_seconds() - cpu_before;
  far_end.stop();
  com_close(0);
  pc_power_off();
  pty_pair_close(line);

  const bool identical = received == sent;
  std::printf("pty -> com_get_char: %zu bytes in %.3f s = %.1f MB/s (%.0f x 115200 baud), CPU %.1f ns/byte, %s\n",
              received.size(), seconds, static_cast<double>(received.size()) / seconds / 1e6,
              static_cast<double>(received.size()) / seconds / 11520.0, cpu * 1e9 / static_cast<double>(received.size()),
              identical ? "content identical" : "CONTENT DIFFERS");
  return identical ? 0 : 1;
}
