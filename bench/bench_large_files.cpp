// 64 KB files unpaced: the real Quarnel program (headless, COM1 on a pty)
// beside the native reader (native_reader.c) and `cat`, in the same run.
// For each of a few rounds prints bytes per second from the first byte
// written to the last file stored, and the processor time per byte of all of
// the program's threads, Quarnel's split into its main thread and the rest
// (the interrupt thread, above all); then the medians, with Quarnel's bytes
// per second as a share of the native reader's (the aim: at least one half).
// Run from the build tree (it finds ../receiver/Quarnel beside itself).
// `--quarnel-only` runs six rounds of Quarnel alone, for profiling it.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/receiver_harness.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t FILE_BYTES = 65536;
constexpr size_t FILES = 400;
constexpr int ROUNDS = 3;

struct Figures {
  double bytes_per_second = 0;
  double cpu_ns_per_byte = 0;
  double main_thread_ns_per_byte = 0;
  size_t files = 0;
};

double main_thread_seconds(pid_t pid) {
  return bench::cpu_seconds(std::to_string(pid) + "/task/" + std::to_string(pid));
}

// Writes the stream into the program's line and waits until every file is
// stored (or a minute passes).
Figures measure(const bench::Reader& reader, const std::string& stream) {
  const double cpu_before = bench::usage_of(reader.pid).cpu_seconds;
  const double main_before = main_thread_seconds(reader.pid);
  const auto start = Clock::now();
  std::thread writer([&] { bench::write_all(reader.line.master, stream.data(), stream.size()); });
  while (bench::files_delivered(reader) < FILES && Clock::now() - start < std::chrono::seconds(60)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  writer.join();
  const double bytes = static_cast<double>(stream.size());
  Figures figures;
  figures.files = bench::files_delivered(reader);
  figures.bytes_per_second = bytes / seconds;
  figures.cpu_ns_per_byte = (bench::usage_of(reader.pid).cpu_seconds - cpu_before) * 1e9 / bytes;
  figures.main_thread_ns_per_byte = (main_thread_seconds(reader.pid) - main_before) * 1e9 / bytes;
  return figures;
}

void print(const char* who, const Figures& figures) {
  std::printf("  %-15s %6.1f MB/s, %6.2f ns CPU per byte (main thread %.2f; %zu of %zu files)\n", who,
              figures.bytes_per_second / 1e6, figures.cpu_ns_per_byte, figures.main_thread_ns_per_byte,
              figures.files, FILES);
}

}  // namespace

int main(int argc, char** argv) {
  const bool quarnel_only = argc > 1 && std::string(argv[1]) == "--quarnel-only";
  const int rounds = quarnel_only ? 6 : ROUNDS;
  std::string stream;
  for (uint32_t i = 0; i < FILES; ++i) stream += bench::framed("NEWS", "LARGE.GZ", FILE_BYTES, i);
  std::printf("%zu files of %zu bytes unpaced (%zu bytes), %d rounds:\n", FILES, FILE_BYTES, stream.size(),
              rounds);

  std::vector<double> ratios, quarnel_ns, native_ns;
  for (int round = 1; round <= rounds; ++round) {
    std::printf("round %d\n", round);
    bench::Reader quarnel;
    if (!bench::start_quarnel(quarnel, bench::quarnel_program(), bench::Screen::HEADLESS)) {
      std::printf("the receiver did not start\n");
      return 1;
    }
    const Figures q = measure(quarnel, stream);
    bench::stop(quarnel);
    if (quarnel_only) {
      print("Quarnel:", q);
      continue;
    }

    bench::Reader native;
    if (!bench::start_native_reader(native, bench::native_reader_program())) {
      std::printf("the native reader did not start\n");
      return 1;
    }
    const Figures n = measure(native, stream);
    bench::stop(native);

    print("Quarnel:", q);
    print("native reader:", n);
    std::printf("  %-15s %6.1f MB/s\n", "cat from a pty:", bench::cat_bytes_per_second(stream) / 1e6);
    ratios.push_back(q.bytes_per_second / n.bytes_per_second);
    quarnel_ns.push_back(q.cpu_ns_per_byte);
    native_ns.push_back(n.cpu_ns_per_byte);
  }
  if (quarnel_only) return 0;
  std::printf("median: Quarnel at %.2f of the native reader's bytes per second (aim: 0.50 or more); "
              "%.2f against %.2f ns CPU per byte\n",
              bench::percentile(ratios, 0.5), bench::percentile(quarnel_ns, 0.5), bench::percentile(native_ns, 0.5));
  return 0;
}
