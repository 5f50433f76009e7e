// The receiver on a line that runs for months: a paced broadcast at 115,200
// baud without flow control, the line idle, and the start. Each figure is
// taken beside the native reader (native_reader.c) and `cat` in the same run,
// and repeated (the machine is shared: the medians are printed, then every
// value). Prints:
//   - 200-byte files arriving as 115 bytes every 10 ms and as 4 KB bursts at
//     the line rate: files lost, delivery latency (last byte written to the
//     file appearing under its name) p50/p99/max, processor time and
//     wake-ups per second; Quarnel headless and on a terminal;
//   - idle: processor time and wake-ups per second;
//   - time from start to the status screen on a terminal.
// Without flow control the line does not wait for a slow reader: bytes the
// pseudo-terminal cannot take when they are due are dropped and counted, as
// an overrun would lose them.
//
//   bench_paced_line [SECONDS [REPEATS [idle]]]   (default 10 s, 3 repeats;
//                                                  `idle`: the idle figures only)
//
// Files are stored under $TMPDIR (default /tmp); with TMPDIR=/dev/shm the
// figures leave out what the disk's syncs cost both readers.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/receiver_harness.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::Reader;

constexpr double LINE_BYTES_PER_SECOND = 11520;
constexpr size_t FILE_BODY = 200;

struct Pattern {
  const char* name;
  size_t chunk;
  double interval_seconds;
};

constexpr Pattern PATTERNS[] = {
    {"115 bytes every 10 ms", 115, 0.010},
    {"4 KB bursts at the line rate", 4096, 4096 / LINE_BYTES_PER_SECOND},
};

struct Contender {
  const char* name;
  std::function<bool(Reader&)> start;
  bool stores_files;
};

// One run's figures; negative where they do not apply.
struct Figures {
  double cpu_percent = 0;
  double wakeups_per_second = 0;
  double lost = -1;
  double dropped_bytes = -1;
  double p50_ms = -1;
  double p99_ms = -1;
  double max_ms = -1;
};

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Times at which files appear under their final names in `directory`.
struct Watcher {
  int fd = -1;
  std::atomic<bool> done{false};
  std::vector<Clock::time_point> appeared;
  std::thread thread;

  explicit Watcher(const std::string& directory) {
    fd = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(fd, directory.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    thread = std::thread([this] { run(); });
  }
  void run() {
    alignas(inotify_event) char events[8192];
    while (!done.load()) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0) continue;
      const ssize_t got = read(fd, events, sizeof events);
      const auto now = Clock::now();
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        // Temporaries start with a dot; a file written in place counts at
        // its close, one renamed into place at the rename.
        if (event->len > 0 && event->name[0] != '.') appeared.push_back(now);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }
  std::vector<Clock::time_point> stop() {
    done = true;
    thread.join();
    close(fd);
    return appeared;
  }
};

Figures paced_run(const Contender& contender, const Pattern& pattern, double seconds) {
  Figures figures;
  std::string stream;
  std::vector<size_t> file_ends;
  for (uint32_t i = 0; stream.size() < LINE_BYTES_PER_SECOND * seconds; ++i) {
    stream += bench::framed("NEWS", "PACED.GZ", FILE_BODY, i);
    file_ends.push_back(stream.size());
  }
  Reader reader;
  if (!contender.start(reader)) {
    std::printf("  %s did not start\n", contender.name);
    return figures;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Watcher watcher((reader.directory / "NEWS").string());
  const size_t chunks = (stream.size() + pattern.chunk - 1) / pattern.chunk;
  std::vector<Clock::time_point> written(chunks);
  size_t dropped = 0;
  const bench::Usage before = bench::usage_of(reader.pid);
  const auto start = Clock::now();
  for (size_t k = 0; k < chunks; ++k) {
    std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                              static_cast<double>(k) * pattern.interval_seconds)));
    const size_t from = k * pattern.chunk;
    const size_t size = std::min(pattern.chunk, stream.size() - from);
    ssize_t done = write(reader.line.master, stream.data() + from, size);
    if (done < 0) done = 0;
    dropped += size - static_cast<size_t>(done);
    written[k] = Clock::now();
  }
  // Files still on their way: waited for up to two seconds after the last.
  const auto give_up = Clock::now() + std::chrono::seconds(2);
  while (contender.stores_files && watcher.appeared.size() < file_ends.size() && Clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto end = Clock::now();
  const bench::Usage after = bench::usage_of(reader.pid);
  const std::vector<Clock::time_point> appeared = watcher.stop();
  const double wall = seconds_between(start, end);
  figures.cpu_percent = 100 * (after.cpu_seconds - before.cpu_seconds) / wall;
  figures.wakeups_per_second = static_cast<double>(after.wakeups - before.wakeups) / wall;
  figures.dropped_bytes = static_cast<double>(dropped);
  if (contender.stores_files) {
    std::vector<double> latencies;
    for (size_t i = 0; i < appeared.size() && i < file_ends.size(); ++i) {
      latencies.push_back(1000 * seconds_between(written[(file_ends[i] - 1) / pattern.chunk], appeared[i]));
    }
    figures.lost = static_cast<double>(file_ends.size()) - static_cast<double>(appeared.size());
    figures.p50_ms = bench::percentile(latencies, 0.50);
    figures.p99_ms = bench::percentile(latencies, 0.99);
    figures.max_ms = bench::percentile(latencies, 1.0);
  }
  bench::stop(reader);
  return figures;
}

Figures idle_run(const Contender& contender, double seconds) {
  Figures figures;
  Reader reader;
  if (!contender.start(reader)) return figures;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const bench::Usage before = bench::usage_of(reader.pid);
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const bench::Usage after = bench::usage_of(reader.pid);
  const double wall = seconds_between(start, Clock::now());
  figures.cpu_percent = 100 * (after.cpu_seconds - before.cpu_seconds) / wall;
  figures.wakeups_per_second = static_cast<double>(after.wakeups - before.wakeups) / wall;
  bench::stop(reader);
  return figures;
}

double median_of(const std::vector<Figures>& runs, double Figures::*field) {
  std::vector<double> values;
  for (const Figures& run : runs) values.push_back(run.*field);
  return bench::percentile(values, 0.5);
}

std::string all_of(const std::vector<Figures>& runs, double Figures::*field, const char* format) {
  std::string text;
  for (const Figures& run : runs) {
    char value[32];
    std::snprintf(value, sizeof value, format, run.*field);
    text += (text.empty() ? "" : " ") + std::string(value);
  }
  return text;
}

void print_runs(const char* name, const std::vector<Figures>& runs, bool with_files) {
  std::printf("  %-18s CPU %6.3f %% [%s]  wake-ups %7.1f/s [%s]\n", name, median_of(runs, &Figures::cpu_percent),
              all_of(runs, &Figures::cpu_percent, "%.3f").c_str(), median_of(runs, &Figures::wakeups_per_second),
              all_of(runs, &Figures::wakeups_per_second, "%.1f").c_str());
  if (runs.empty() || runs[0].dropped_bytes < 0) return;
  std::printf("  %-18s bytes the line dropped %s\n", "", all_of(runs, &Figures::dropped_bytes, "%.0f").c_str());
  if (!with_files) return;
  std::printf("  %-18s files lost %s; latency ms p50 %.1f p99 %.1f max %.1f (p99 of each run: %s)\n", "",
              all_of(runs, &Figures::lost, "%.0f").c_str(), median_of(runs, &Figures::p50_ms),
              median_of(runs, &Figures::p99_ms), median_of(runs, &Figures::max_ms),
              all_of(runs, &Figures::p99_ms, "%.1f").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  const bool idle_only = argc > 3 && std::string(argv[3]) == "idle";
  const std::string quarnel = bench::quarnel_program();
  const std::string native = bench::native_reader_program();
  if (access(quarnel.c_str(), X_OK) != 0 || access(native.c_str(), X_OK) != 0) {
    std::printf("Quarnel or native_reader not found beside this benchmark\n");
    return 1;
  }
  const Contender contenders[] = {
      {"Quarnel headless", [&](Reader& r) { return bench::start_quarnel(r, quarnel, bench::Screen::HEADLESS); }, true},
      {"Quarnel terminal", [&](Reader& r) { return bench::start_quarnel(r, quarnel, bench::Screen::TERMINAL); }, true},
      {"native reader", [&](Reader& r) { return bench::start_native_reader(r, native); }, true},
      {"cat", [](Reader& r) { return bench::start_cat(r); }, false},
  };

  const char* scratch = std::getenv("TMPDIR");
  std::printf("115,200 baud, flow control off, files of %zu bytes, %.0f s a run, %d runs (medians, then each run); "
              "files stored under %s\n",
              FILE_BODY, seconds, repeats, scratch != nullptr && *scratch != '\0' ? scratch : "/tmp");
  for (const Pattern& pattern : PATTERNS) {
    if (idle_only) break;
    std::map<const char*, std::vector<Figures>> runs;
    for (int repeat = 0; repeat < repeats; ++repeat) {
      for (const Contender& contender : contenders) runs[contender.name].push_back(paced_run(contender, pattern, seconds));
    }
    std::printf("%s:\n", pattern.name);
    for (const Contender& contender : contenders) print_runs(contender.name, runs[contender.name], contender.stores_files);
  }

  std::map<const char*, std::vector<Figures>> idle;
  for (int repeat = 0; repeat < repeats; ++repeat) {
    for (const Contender& contender : contenders) idle[contender.name].push_back(idle_run(contender, 2 * seconds));
  }
  std::printf("idle, %.0f s a run:\n", 2 * seconds);
  for (const Contender& contender : contenders) print_runs(contender.name, idle[contender.name], false);
  if (idle_only) return 0;

  std::vector<double> walls, cpus;
  std::string each;
  for (int i = 0; i < 5 * repeats; ++i) {
    const bench::StartTime start = bench::time_to_status_screen(quarnel);
    walls.push_back(1000 * start.wall_seconds);
    cpus.push_back(1000 * start.cpu_seconds);
    char value[16];
    std::snprintf(value, sizeof value, "%s%.1f", each.empty() ? "" : " ", walls.back());
    each += value;
  }
  std::printf("start to status screen on a terminal: median %.1f ms, max %.1f ms [%s]; processor time median %.1f ms\n",
              bench::percentile(walls, 0.5), bench::percentile(walls, 1.0), each.c_str(), bench::percentile(cpus, 0.5));
  return 0;
}
