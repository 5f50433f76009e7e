// Unpaced bytes per second from a pty served by ser2net to com_get_char, in
// one run: through ser2net's raw accepter (tcp:) and through its
// telnet(rfc2217) accepter (rfc2217:), beside `cat` reading the same pty.
// The far end writes into the other end of a socat pty pair as fast as the
// chain takes it; the program drains the driver's queue as the receiver does.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/pc.h"
#include "tests/serial/pty_stream.h"
#include "tests/support/serial_servers.h"

namespace {

constexpr size_t BYTES = 32 * 1024 * 1024;

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `cat` reading the pty's serial end into a pipe that is counted.
double cat_bytes_per_second(SocatPtyPair& pair, const std::string& payload) {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return 0;
  ChildProcess cat;
  if (!cat.start({installed_program("cat"), pair.serial_end()}, -1, pipe_ends[1], -1)) return 0;
  close(pipe_ends[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // cat has the pty open
  const auto start = std::chrono::steady_clock::now();
  std::thread writer([&] { pair.write_all(payload); });
  size_t counted = 0;
  char bytes[65536];
  while (counted < payload.size()) {
    ssize_t got = read(pipe_ends[0], bytes, sizeof bytes);
    if (got <= 0) break;
    counted += static_cast<size_t>(got);
  }
  const double seconds = seconds_since(start);
  writer.join();
  cat.stop();
  close(pipe_ends[0]);
  return counted == payload.size() ? static_cast<double>(counted) / seconds : 0;
}

// COM1 on the given line setting; the bytes written into the pair, counted
// out of the driver's queue.
bool through_line(const std::string& line_setting, SocatPtyPair& pair, const std::string& payload, const char* title) {
  setenv("QUARNEL_COM1", line_setting.c_str(), 1);
  pc_reset();
  pc_power_on();
  if (const int16_t result = open_receiver_port(); result != 0) {
    std::fprintf(stderr, "bench_remote_line: %s did not open: %s", line_setting.c_str(), com_error_message(result));
    return false;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // connected, rate set
  const double cpu_before = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  std::thread writer([&] { pair.write_all(payload); });
  const std::vector<uint8_t> received = receive_bytes(payload.size(), std::chrono::seconds(600));
  const double seconds = seconds_since(start);
  const double cpu = cpu_seconds() - cpu_before;
  writer.join();
  com_close(0);
  pc_power_off();
  const bool whole = received.size() == payload.size() &&
                     std::equal(received.begin(), received.end(), payload.begin(),
                                [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
  std::printf("%-34s %12.0f bytes/s  (%zu bytes in %.2f s, %.2f s processor)%s\n", title,
              static_cast<double>(received.size()) / seconds, received.size(), seconds, cpu,
              whole ? "" : "  BYTES LOST OR CHANGED");
  return whole;
}

}  // namespace

int main() {
  if (installed_program("ser2net").empty() || installed_program("socat").empty()) {
    std::fprintf(stderr, "bench_remote_line: ser2net and socat are needed\n");
    return 1;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const std::string directory = pattern;
  SocatPtyPair pair;
  Ser2net server;
  std::string error;
  if (!pair.start(directory, error) || !server.start(directory, pair.serial_end(), error)) {
    std::fprintf(stderr, "bench_remote_line: %s\n", error.c_str());
    return 1;
  }
  const std::vector<uint8_t> random = random_bytes(BYTES, 7);
  const std::string payload(random.begin(), random.end());

  std::printf("%zu bytes, unpaced, from a socat pty pair served by ser2net:\n", BYTES);
  std::printf("%-34s %12.0f bytes/s\n", "cat of the same pty", cat_bytes_per_second(pair, payload));
  bool ok = through_line("tcp:127.0.0.1:" + std::to_string(server.raw_port()), pair, payload,
                         "ser2net raw accepter (tcp:)");
  ok &= through_line("rfc2217:127.0.0.1:" + std::to_string(server.rfc2217_port()), pair, payload,
                     "ser2net telnet(rfc2217) (rfc2217:)");
  server.stop();
  std::filesystem::remove_all(directory);
  return ok ? 0 : 1;
}
