// Throughput of the receive step and the frame scanner, in bytes per second
// of broadcast stream: on pure noise, on back-to-back small files that are
// dumped (scanner only) and on back-to-back small files delivered to disk.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "platform/dos/dos_clock.h"
#include "receiver/byte_source.h"
#include "receiver/counters.h"
#include "receiver/main_loop.h"
#include "receiver/ring.h"
#include "receiver/scanner.h"
#include "settings/settings_in_memory.h"

namespace {

// The whole broadcast in memory and how much of it the byte source has handed out. Each benchmark
// fills stream, and run_stream rewinds taken on every pass.
std::string stream;
size_t taken = 0;

int32_t waiting() {
  const size_t left = stream.size() - taken;
  // Caps the count at 4095 as a driver queue would: 10000 left gives 4095, 100 left gives 100.
  return static_cast<int32_t>(left < 4095 ? left : 4095);  // a full driver queue
}
int32_t peek(const uint8_t** bytes) {
  *bytes = reinterpret_cast<const uint8_t*>(stream.data()) + taken;
  // Unlike waiting, peek offers everything not yet taken, without a cap.
  return static_cast<int32_t>(stream.size() - taken);
}
void take(int32_t count) { taken += static_cast<size_t>(count); }
// A constexpr object with static storage, so the address given to set_byte_source stays valid for
// as long as it is installed.
constexpr ByteSource SOURCE = {waiting, peek, take};

void no_pause(uint32_t) {}

// snprintf into 64 bytes; the length is written as eight zero-padded digits.
std::string record(const char* type, const char* name, size_t length, const char* kind) {
  char text[64];
  std::snprintf(text, sizeof text, "\x01########PAGESAT,%s,PKT1,%s,%08zu,%s.", type, name, length,
                kind);
  return text;
}

std::string noise(size_t count) {
  // A fixed seed, so every call and every run produce the same bytes: the low byte of each output.
  std::mt19937 random(7);
  std::string bytes(count, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
  return bytes;
}

std::string small_files(const char* type, size_t body_size, size_t total) {
  std::string bytes;
  const std::string body = noise(body_size);
  // Whole files are appended until the total is reached, so the stream can exceed total by up to
  // one file.
  while (bytes.size() < total)
    bytes += record(type, "ABCDFILENAME.ZIP", body_size, "TOP") + body +
             record(type, "ABCDFILENAME.ZIP", body_size, "BOT");
  return bytes;
}

// Runs the main loop's receive and scanner steps over the whole stream.
void run_stream(benchmark::State& state) {
  // Installed before timing and removed with nullptr afterwards, so the pause sink does nothing
  // during the runs.
  set_byte_source(&SOURCE);
  dos_set_pause_sink(no_pause);
  for (auto _ : state) {
    // Ring, scanner and position are reset on every pass, so each iteration scans the same stream
    // from the same state.
    ring_reset();
    scanner_reset();
    taken = 0;
    while (taken < stream.size())
      if (pump_receive(serve_operator_between_bytes) == 1) frame_step();
    benchmark::DoNotOptimize(ring_fill);
  }
  // Iterations times stream size, so the reported rate is in bytes of broadcast per second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(stream.size()));
  // Files written plus dumped since reset_counters, shown per second.
  state.counters["files"] = benchmark::Counter(
      static_cast<double>(files_written + files_dumped), benchmark::Counter::kIsRate);
  set_byte_source(nullptr);
  dos_set_pause_sink(nullptr);
}

// A scratch directory as the current directory, with NEWS accepted there.
struct ScratchDirectory {
  // Captured before the constructor changes directory, so the destructor can go back to it.
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::path root;
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-bench-XXXXXX").string();
    root = mkdtemp(pattern.data());
    std::filesystem::current_path(root);
    std::filesystem::create_directory(root / "NEWS");
    // Settings are cleared, then one file type is set up: NEWS with suffix GZ, stored under NEWS
    // relative to the scratch root.
    comm_settings = {};
    file_types = {};
    std::snprintf(file_types.entry[0].file_type, 5, "NEWS");
    std::snprintf(file_types.entry[0].suffix, 4, "GZ");
    std::snprintf(file_types.entry[0].path, 81, "NEWS");
  }
  ~ScratchDirectory() {
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(root);
  }
};

void BM_ScannerOnNoise(benchmark::State& state) {
  stream = noise(8 << 20);
  ScratchDirectory scratch;
  reset_counters();
  run_stream(state);
}
BENCHMARK(BM_ScannerOnNoise)->Unit(benchmark::kMillisecond);

void BM_ScannerOnSmallDumpedFiles(benchmark::State& state) {
  // The type JUNK has no entry in the file types, so these files are dumped rather than stored.
  stream = small_files("JUNK", static_cast<size_t>(state.range(0)), 8 << 20);
  ScratchDirectory scratch;
  reset_counters();
  run_stream(state);
}
BENCHMARK(BM_ScannerOnSmallDumpedFiles)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_PipelineOnSmallDeliveredFiles(benchmark::State& state) {
  // NEWS matches the single file type, so every file is written to disk; the stream is smaller and
  // the iteration count fixed because disk writes are slow.
  stream = small_files("NEWS", static_cast<size_t>(state.range(0)), 1 << 20);
  ScratchDirectory scratch;
  reset_counters();
  run_stream(state);
}
BENCHMARK(BM_PipelineOnSmallDeliveredFiles)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
