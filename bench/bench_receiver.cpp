// The whole receiver, as a service runs it: the real Quarnel program started
// headless in a scratch directory, COM1 wired to a pseudo-terminal that this
// program writes broadcasts into. Prints:
//   - processor time per second of wall time while idle and while receiving a
//     paced stream at 115,200 baud (11,520 bytes a second);
//   - unpaced throughput, pty to delivered files, beside `cat` reading the
//     same bytes from the same kind of pty;
//   - 2,000 files of 200 bytes unpaced, files per second, beside the native
//     reader (native_reader.c: the least a program must do to store them)
//     and `cat`, in the same run; each into an empty directory and into one
//     that already holds 10,000 files, with wall and processor time per file
//     and the ratio full/empty (names are looked up without regard to case,
//     which must not cost more as a directory fills).
// Run from the build tree (it finds ../receiver/Quarnel beside itself).
// Arguments name the parts to run (idle-and-paced, system-types, unpaced,
// small-files); none runs them all. TMPDIR=/dev/shm leaves the disk's syncs
// out of the figures.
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

using bench::cat_bytes_per_second;
using bench::cpu_seconds;
using bench::files_delivered;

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

// Files already in the destination for the full-directory runs: as many as
// the numbered names reach, under names no delivered file takes or matches.
constexpr size_t FULL_DIRECTORY = 10000;

void fill_directory(const fs::path& directory, size_t files) {
  for (size_t i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "old%05zu.gz", i);
    std::ofstream(directory / name) << "x";
  }
}

struct SmallFilesRun {
  size_t files = 0;
  double seconds = 0;
  double cpu_seconds = 0;  // of the receiving process
};

// Fills the destination with `prefilled` files, writes the stream and waits
// (a minute at most) until `last_name` appears in the destination: files
// arrive in order, and a stat() of one name is cheap beside a count of a
// full directory.
SmallFilesRun deliver_small_files(const Receiver& receiver, const std::string& stream, const char* last_name,
                                  size_t prefilled) {
  fill_directory(receiver.directory / "NEWS", prefilled);
  // The previous run's files removed and this one's filled in are written
  // out first, so that no run pays for another's disk work.
  sync();
  SmallFilesRun run;
  const double cpu_before = bench::usage_of(receiver.pid).cpu_seconds;
  const auto start = Clock::now();
  std::thread writer([&] { write_all(receiver.line.master, stream.data(), stream.size()); });
  while (!fs::exists(receiver.directory / "NEWS" / last_name) && Clock::now() - start < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.cpu_seconds = bench::usage_of(receiver.pid).cpu_seconds - cpu_before;
  writer.join();
  run.files = files_delivered(receiver) - prefilled;
  return run;
}

// The least wall and the least processor time per file of the runs so far
// (each on its own: the other figure of a run may be the noisier one).
void keep_best(SmallFilesRun& kept, const SmallFilesRun& run) {
  if (run.files == 0) return;
  if (kept.files == 0) {
    kept = run;
    return;
  }
  kept.seconds = std::min(kept.seconds, run.seconds / run.files * kept.files);
  kept.cpu_seconds = std::min(kept.cpu_seconds, run.cpu_seconds / run.files * kept.files);
}

void print_small_files_run(const char* who, const char* directory, const SmallFilesRun& run) {
  if (run.files == 0) {
    std::printf("  %s %s: nothing delivered\n", who, directory);
    return;
  }
  std::printf("  %s %s: %.0f files/s (%zu files in %.2f s), %.0f us wall and %.0f us processor per file\n", who,
              directory, run.files / run.seconds, run.files, run.seconds, 1e6 * run.seconds / run.files,
              1e6 * run.cpu_seconds / run.files);
}

}  // namespace

int main(int argc, char** argv) {
  const auto wanted = [&](const char* part) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (std::strcmp(argv[i], part) == 0) return true;
    return false;
  };
  const std::string program = bench::quarnel_program();
  if (!fs::exists(program)) {
    std::printf("Quarnel not found at %s\n", program.c_str());
    return 1;
  }

  if (wanted("idle-and-paced")) {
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
    if (!wanted("system-types")) break;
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

  if (wanted("unpaced")) {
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

  if (wanted("small-files")) {
    std::string stream;
    constexpr size_t FILES = 2000;
    for (uint32_t i = 0; i < FILES; ++i) stream += framed("NEWS", "SMALL.GZ", 200, i);
    char quarnel_last[32];
    char native_last[32];
    std::snprintf(quarnel_last, sizeof quarnel_last, "NEWS%04zu.GZ", FILES - 1);
    std::snprintf(native_last, sizeof native_last, "FILE%05zu.GZ", FILES - 1);
    std::printf("2,000 files of 200 bytes, unpaced, into an empty directory and into one holding %zu files:\n",
                FULL_DIRECTORY);
    // Each of the four runs twice, interleaved, the better figures kept: the
    // disk and the processors are shared with whatever else runs.
    SmallFilesRun runs[2][2];
    for (int round = 0; round < 2; ++round) {
      for (int full = 0; full < 2; ++full) {
        const size_t prefilled = full ? FULL_DIRECTORY : 0;
        Receiver receiver;
        if (!start_receiver(receiver, program)) return 1;
        keep_best(runs[0][full], deliver_small_files(receiver, stream, quarnel_last, prefilled));
        stop_receiver(receiver);
        Receiver reader;
        if (!bench::start_native_reader(reader, bench::native_reader_program())) return 1;
        keep_best(runs[1][full], deliver_small_files(reader, stream, native_last, prefilled));
        stop_receiver(reader);
      }
    }
    const char* const names[2] = {"Quarnel:      ", "native reader:"};
    for (int who = 0; who < 2; ++who) {
      for (int full = 0; full < 2; ++full) print_small_files_run(names[who], full ? "full " : "empty", runs[who][full]);
      const SmallFilesRun& empty = runs[who][0];
      const SmallFilesRun& full = runs[who][1];
      if (empty.files > 0 && full.files > 0)
        std::printf("  %s full/empty per file: %.2fx wall, %.2fx processor\n", names[who],
                    (full.seconds / full.files) / (empty.seconds / empty.files),
                    (full.cpu_seconds / full.files) / (empty.cpu_seconds / empty.files));
    }
    std::printf("  cat from a pty: %.0f bytes/s (the same %zu bytes)\n", cat_bytes_per_second(stream),
                stream.size());
  }
  return 0;
}
