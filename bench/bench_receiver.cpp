// The whole receiver, as a service runs it: the real Quarnel program started
// headless in a scratch directory, COM1 wired to a pseudo-terminal that this
// program writes broadcasts into. Prints:
//   - processor time per second of wall time while idle and while receiving a
//     paced stream at 115,200 baud (11,520 bytes a second);
//   - unpaced throughput, pty to delivered files, beside `cat` reading the
//     same bytes from the same kind of pty;
//   - 2,000 files of 200 bytes unpaced, files per second, beside the native
//     reader (native_reader.c: the least a program must do to store them)
//     and `cat`, in the same run.
// Run from the build tree (it finds ../receiver/Quarnel beside itself).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench/receiver_harness.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::framed;
using bench::open_pty;
using bench::write_all;
using Receiver = bench::Reader;

bool start_receiver(Receiver& receiver, const std::string& program, const char* baud_rate = "115200",
                    const char* system_type = nullptr) {
  return bench::start_quarnel(receiver, program, bench::Screen::HEADLESS, baud_rate, system_type);
}

void stop_receiver(Receiver& receiver) { bench::stop(receiver); }

using bench::files_delivered;

// Processor time of one thread ("PID/task/TID") in seconds, from the
// scheduler's own count.
double cpu_seconds(const std::string& which) {
  std::ifstream in("/proc/" + which + "/schedstat");
  unsigned long long running_ns = 0;
  in >> running_ns;
  return static_cast<double>(running_ns) / 1e9;
}

// Share of one core that the process and each of its threads took over
// `seconds` of wall time, printed under `title`.
void print_cpu_share(const char* title, pid_t pid, double seconds,
                     const std::function<void()>& during) {
  std::vector<std::string> threads;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    threads.push_back(std::to_string(pid) + "/task/" + task.path().filename().string());
  }
  std::vector<double> before;
  for (const std::string& thread : threads) before.push_back(cpu_seconds(thread));
  const auto wall_before = Clock::now();
  during();
  std::this_thread::sleep_until(wall_before + std::chrono::duration<double>(seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
  std::vector<double> used;
  double total = 0;
  for (size_t i = 0; i < threads.size(); ++i) {
    used.push_back(cpu_seconds(threads[i]) - before[i]);
    total += used.back();
  }
  std::printf("%s: %.3f %% of one core over %.0f s (", title, 100 * total / wall, wall);
  for (size_t i = 0; i < threads.size(); ++i) {
    std::printf("%sthread %zu: %.3f %%", i == 0 ? "" : ", ", i + 1, 100 * used[i] / wall);
  }
  std::printf(")\n");
}

// `cat` reading the same bytes from a pty of its own and handing them to
// this program through a pipe, so that the end of the bytes is seen.
double cat_bytes_per_second(const std::string& stream) {
  PtyPair pty = open_pty();
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return 0;
  const pid_t cat = fork();
  if (cat == 0) {
    dup2(pty.slave, 0);
    dup2(pipe_fds[1], 1);
    close(pipe_fds[0]);
    execlp("cat", "cat", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fds[1]);
  const auto start = Clock::now();
  std::thread writer([&] { write_all(pty.master, stream.data(), stream.size()); });
  size_t got = 0;
  char buffer[65536];
  while (got < stream.size()) {
    const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  writer.join();
  kill(cat, SIGTERM);
  waitpid(cat, nullptr, 0);
  close(pipe_fds[0]);
  pty_pair_close(pty);
  return static_cast<double>(got) / seconds;
}

// Writes the stream into the line and waits until `files` are stored (or a
// minute passes); the seconds that took.
double seconds_to_deliver(const Receiver& receiver, const std::string& stream, size_t files) {
  const auto start = Clock::now();
  std::thread writer([&] { write_all(receiver.line.master, stream.data(), stream.size()); });
  while (files_delivered(receiver) < files && Clock::now() - start < std::chrono::seconds(60)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  writer.join();
  return seconds;
}

}  // namespace

int main() {
  const std::string program = bench::quarnel_program();
  if (!fs::exists(program)) {
    std::printf("Quarnel not found at %s\n", program.c_str());
    return 1;
  }

  {
    Receiver receiver;
    if (!start_receiver(receiver, program)) {
      std::printf("the receiver did not start\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    print_cpu_share("idle", receiver.pid, 20.0, [] {});

    // 20 s of line-rate data in files of 50,000 bytes.
    constexpr double LINE_SECONDS = 20;
    std::string stream;
    for (uint32_t i = 0; stream.size() < 11520 * LINE_SECONDS; ++i) {
      stream += framed("NEWS", "PACED.GZ", 50000, i);
    }
    stream.resize(static_cast<size_t>(11520 * LINE_SECONDS));
    std::thread sender;
    print_cpu_share("receiving at 115,200 baud", receiver.pid, LINE_SECONDS, [&] {
      sender = std::thread([&] {
        constexpr size_t SLICE = 256;
        const auto start = Clock::now();
        for (size_t done = 0; done < stream.size(); done += SLICE) {
          std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                    std::chrono::duration<double>(done / 11520.0)));
          write_all(receiver.line.master, stream.data() + done, std::min(SLICE, stream.size() - done));
        }
      });
    });
    sender.join();
    std::printf("  (%zu files of 50,000 bytes delivered)\n", files_delivered(receiver));
    stop_receiver(receiver);
  }

  // Each system type, idle and at 19,200 baud (1,920 bytes/s).
  for (const char* type : {"0", "1", "7"}) {
    Receiver receiver;
    if (!start_receiver(receiver, program, "19200", type)) {
      std::printf("the receiver did not start with system type %s\n", type);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string idle = std::string("system type ") + type + ", idle";
    print_cpu_share(idle.c_str(), receiver.pid, 10.0, [] {});
    constexpr double LINE_SECONDS = 10;
    constexpr double BYTES_PER_SECOND = 1920;
    std::string stream;
    for (uint32_t i = 0; stream.size() < BYTES_PER_SECOND * LINE_SECONDS; ++i)
      stream += framed("NEWS", "SLOW.GZ", 5000, i);
    stream.resize(static_cast<size_t>(BYTES_PER_SECOND * LINE_SECONDS));
    std::thread sender;
    const std::string receiving = std::string("system type ") + type + ", receiving at 19,200 baud";
    print_cpu_share(receiving.c_str(), receiver.pid, LINE_SECONDS, [&] {
      sender = std::thread([&] {
        constexpr size_t SLICE = 64;
        const auto start = Clock::now();
        for (size_t done = 0; done < stream.size(); done += SLICE) {
          std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                    std::chrono::duration<double>(done / BYTES_PER_SECOND)));
          write_all(receiver.line.master, stream.data() + done, std::min(SLICE, stream.size() - done));
        }
      });
    });
    sender.join();
    std::printf("  (%zu files of 5,000 bytes delivered)\n", files_delivered(receiver));
    stop_receiver(receiver);
  }

  {
    // Unpaced: 200 files of 100,000 bytes, as fast as the pty takes them.
    std::string stream;
    constexpr size_t FILES = 200;
    for (uint32_t i = 0; i < FILES; ++i) stream += framed("NEWS", "FAST.GZ", 100000, i);
    Receiver receiver;
    if (!start_receiver(receiver, program)) return 1;
    const auto start = Clock::now();
    std::thread writer([&] { write_all(receiver.line.master, stream.data(), stream.size()); });
    while (files_delivered(receiver) < FILES &&
           Clock::now() - start < std::chrono::seconds(300)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    std::printf("unpaced through the receiver: %.0f bytes/s (%zu of %zu files, %zu bytes, %.2f s)\n",
                stream.size() / seconds, files_delivered(receiver), FILES, stream.size(), seconds);
    stop_receiver(receiver);
    std::printf("cat from a pty:               %.0f bytes/s\n", cat_bytes_per_second(stream));
  }

  {
    std::string stream;
    constexpr size_t FILES = 2000;
    for (uint32_t i = 0; i < FILES; ++i) stream += framed("NEWS", "SMALL.GZ", 200, i);
    Receiver receiver;
    if (!start_receiver(receiver, program)) return 1;
    const double quarnel_seconds = seconds_to_deliver(receiver, stream, FILES);
    const size_t quarnel_files = files_delivered(receiver);
    stop_receiver(receiver);
    Receiver reader;
    if (!bench::start_native_reader(reader, bench::native_reader_program())) return 1;
    const double native_seconds = seconds_to_deliver(reader, stream, FILES);
    const size_t native_files = files_delivered(reader);
    stop_receiver(reader);
    std::printf("2,000 files of 200 bytes, unpaced:\n");
    std::printf("  Quarnel:       %.0f files/s (%zu files in %.2f s)\n", quarnel_files / quarnel_seconds,
                quarnel_files, quarnel_seconds);
    std::printf("  native reader: %.0f files/s (%zu files in %.2f s)\n", native_files / native_seconds,
                native_files, native_seconds);
    std::printf("  cat from a pty: %.0f bytes/s (the same %zu bytes)\n", cat_bytes_per_second(stream),
                stream.size());
  }
  return 0;
}
