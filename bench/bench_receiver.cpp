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

#include "settings/settings.h"
#include "tests/support/pty_pair.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string record(const char* type, const char* name, long length, const char* kind) {
  char fields[64];
  std::snprintf(fields, sizeof fields, "%-4.4s,ZIPA,%-16.16s,%08ld,%-3.3s.", type, name, length, kind);
  return std::string("\x01########PAGESAT,") + fields;
}

std::string framed(const char* type, const char* name, size_t size, uint32_t seed) {
  std::string body(size, '\0');
  for (char& byte : body) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<char>(seed >> 24);
  }
  return record(type, name, static_cast<long>(size), "TOP") + body +
         record(type, name, static_cast<long>(size), "BOT");
}

// The line of a run: raw from the start, the slave held open by the bench so
// that the master never sees a hang-up.
PtyPair open_pty() {
  PtyPair pty;
  pty_pair_open(pty, {.raw = true, .keep_slave_open = true, .nonblocking_master = true});
  return pty;
}

// Gives up when the reader has taken nothing for ten seconds.
void write_all(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    pollfd ready{fd, POLLOUT, 0};
    if (poll(&ready, 1, 10000) <= 0) return;
    const ssize_t done = write(fd, bytes, size);
    if (done < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (done <= 0) return;
    bytes += done;
    size -= static_cast<size_t>(done);
  }
}

// Processor time of a process, or of one of its threads ("PID/task/TID"),
// in seconds: the scheduler's own count in nanoseconds, exact even for the
// short wake-ups of an idle receiver (the tick-sampled user and system times
// of /proc/PID/stat are not).
double cpu_seconds(const std::string& which) {
  std::ifstream in("/proc/" + which + "/schedstat");
  unsigned long long running_ns = 0;
  in >> running_ns;
  return static_cast<double>(running_ns) / 1e9;
}

struct Receiver {
  fs::path directory;
  PtyPair line;
  pid_t pid = -1;
};

bool start_receiver(Receiver& receiver, const std::string& program, const char* baud_rate = "115200",
                    const char* system_type = nullptr) {
  char pattern[] = "/tmp/quarnel-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return false;
  receiver.directory = pattern;
  fs::create_directory(receiver.directory / "NEWS");
  const fs::path previous = fs::current_path();
  fs::current_path(receiver.directory);
  CommSettings comm = default_comm_settings();
  std::strcpy(comm.baud_rate, baud_rate);
  if (system_type != nullptr) std::strcpy(comm.system_type, system_type);
  std::strcpy(comm.stats_dir, "C:\\");
  std::strcpy(comm.failed_list_dir, "C:\\");
  FileTypeTable types{};
  std::strcpy(types.entry[0].file_type, "NEWS");
  std::strcpy(types.entry[0].suffix, "GZ");
  std::strcpy(types.entry[0].path, "C:\\NEWS");
  write_default_comm_settings();
  save_comm_settings(comm);
  write_default_file_types();
  save_file_types(types);
  fs::current_path(previous);

  receiver.line = open_pty();
  receiver.pid = fork();
  if (receiver.pid == 0) {
    if (chdir(receiver.directory.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    setenv("QUARNEL_COM1", receiver.line.slave_path.c_str(), 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Running once its first statistics line is written.
  const auto give_up = Clock::now() + std::chrono::seconds(20);
  while (!fs::exists(receiver.directory / "quarnel.sta")) {
    if (Clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void stop_receiver(Receiver& receiver) {
  kill(receiver.pid, SIGTERM);
  int status = 0;
  waitpid(receiver.pid, &status, 0);
  pty_pair_close(receiver.line);
  fs::remove_all(receiver.directory);
}

size_t files_delivered(const Receiver& receiver) {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(receiver.directory / "NEWS")) {
    if (entry.path().filename().string()[0] != '.') ++count;
  }
  return count;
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
  const std::string program =
      (fs::canonical("/proc/self/exe").parent_path().parent_path() / "receiver" / "Quarnel").string();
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
    const std::string native =
        (fs::canonical("/proc/self/exe").parent_path() / "native_reader").string();
    Receiver reader;
    reader.line = open_pty();
    char pattern[] = "/tmp/quarnel-native-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    reader.directory = pattern;
    fs::create_directory(reader.directory / "NEWS");
    reader.pid = fork();
    if (reader.pid == 0) {
      execl(native.c_str(), native.c_str(), reader.line.slave_path.c_str(),
            (reader.directory / "NEWS").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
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
