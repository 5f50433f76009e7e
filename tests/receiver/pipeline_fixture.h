#pragma once
// A receiver pipeline on a test byte source: broadcast records built in
// memory, the settings of the run pointed at a fresh directory, a fixed
// clock and pauses that are recorded instead of waited.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/attention.h"
#include "platform/console/console.h"
#include "platform/console/console_screen.h"
#include "platform/dos/dos_clock.h"
#include "receiver/byte_source.h"
#include "receiver/counters.h"
#include "receiver/delivery.h"
#include "receiver/main_loop.h"
#include "receiver/ring.h"
#include "receiver/run_log.h"
#include "receiver/scanner.h"
#include "receiver/stamps.h"
#include "receiver/termination.h"
#include "settings/settings_in_memory.h"
#include "tests/support/temp_dir.h"

namespace pipeline {

// The 57 bytes of a record; `length` is the text of the length field.
inline std::string record_bytes(const std::string& type, const std::string& variant,
                                const std::string& name, const std::string& length,
                                const std::string& kind) {
  std::string r = std::string("\x01") + "########PAGESAT," + type + "," + variant + "," + name +
                  "," + length + "," + kind + ".";
  EXPECT_EQ(r.size(), 57u) << "test record of wrong size: " << r;
  return r;
}

inline std::string length_text(long length) {
  char text[24];
  std::snprintf(text, sizeof text, "%08ld", length);
  return text;
}

inline std::string header(const std::string& type, const std::string& variant,
                          const std::string& name, long length) {
  return record_bytes(type, variant, name, length_text(length), "TOP");
}

inline std::string footprint(const std::string& type, const std::string& variant,
                             const std::string& name, long length) {
  return record_bytes(type, variant, name, length_text(length), "BOT");
}

inline std::string framed(const std::string& type, const std::string& variant,
                          const std::string& name, const std::string& body) {
  const long length = static_cast<long>(body.size());
  return header(type, variant, name, length) + body + footprint(type, variant, name, length);
}

// The byte source: what the test appended and not yet taken, offered at
// most `burst` bytes per pass, as a driver's queue would hold them. When
// `attention_at` bytes have been taken, the attention flag is raised, as a
// key typed while that byte moved would raise it.
struct TestSource {
  std::string bytes;
  size_t taken = 0;
  int32_t burst = 1 << 30;
  size_t attention_at = 0;
};
inline TestSource source;

inline int32_t source_waiting() {
  const size_t left = source.bytes.size() - source.taken;
  return static_cast<int32_t>(left < static_cast<size_t>(source.burst) ? left : source.burst);
}
inline int32_t source_peek(const uint8_t** bytes) {
  *bytes = reinterpret_cast<const uint8_t*>(source.bytes.data()) + source.taken;
  size_t together = source.bytes.size() - source.taken;
  if (source.attention_at > source.taken) together = std::min(together, source.attention_at - source.taken);
  return static_cast<int32_t>(together);
}
inline void source_take(int32_t count) {
  source.taken += static_cast<size_t>(count);
  if (source.taken == source.attention_at) attention_raise();
}
inline constexpr ByteSource TEST_SOURCE = {source_waiting, source_peek, source_take};

inline std::vector<uint32_t> pauses;
inline void record_pause(uint32_t milliseconds) { pauses.push_back(milliseconds); }

inline DosTime clock_time = {12, 34, 56, 0};
inline DosDate clock_date = {1995, 5, 22};
inline DosTime test_time() { return clock_time; }
inline DosDate test_date() { return clock_date; }

inline int termination_calls = 0;
inline void record_termination(int) { ++termination_calls; }

}  // namespace pipeline

// The service log's lines written while it lives, headless as a service
// runs.
class ServiceLogCapture {
 public:
  ServiceLogCapture() : file_(std::tmpfile()) {
    console_ask_headless();
    console_set_text_output(file_);
  }
  ~ServiceLogCapture() {
    console_set_text_output(nullptr);
    if (file_ != nullptr) std::fclose(file_);
  }
  ServiceLogCapture(const ServiceLogCapture&) = delete;
  ServiceLogCapture& operator=(const ServiceLogCapture&) = delete;

  std::string text() const {
    std::string said;
    if (file_ == nullptr) return said;
    std::fflush(file_);
    std::rewind(file_);
    char piece[256];
    for (size_t got; (got = std::fread(piece, 1, sizeof piece, file_)) > 0;) said.append(piece, got);
    return said;
  }

 private:
  FILE* file_;
};

class PipelineTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    pipeline::source = {};
    pipeline::pauses.clear();
    pipeline::clock_time = {12, 34, 56, 0};
    pipeline::clock_date = {1995, 5, 22};
    pipeline::termination_calls = 0;
    set_byte_source(&pipeline::TEST_SOURCE);
    dos_set_clock_source(pipeline::test_date, pipeline::test_time);
    dos_set_pause_sink(pipeline::record_pause);
    set_termination_exit(pipeline::record_termination);
    set_piece_writer(nullptr);
    make_time_stamp(time_stamp, sizeof time_stamp, ':');  // as the start of a run does
    ring_reset();
    scanner_reset();
    reset_counters();
    file_sequence = 0;
    std::memset(rx_ring, 0, sizeof rx_ring);
    comm_settings = {};
    std::snprintf(comm_settings.stats_dir, sizeof comm_settings.stats_dir, "LOGS");
    std::snprintf(comm_settings.failed_list_dir, sizeof comm_settings.failed_list_dir, "LOGS");
    std::filesystem::create_directory(at("LOGS"));
    file_types = {};
    accept("NEWS", "GZ", "NEWS");
    accept("MAIL", "BAG", "MAIL");
    accept("FIDO", "XXX", "FIDO");
  }

  void TearDown() override {
    set_byte_source(nullptr);
    dos_set_clock_source(nullptr, nullptr);
    dos_set_pause_sink(nullptr);
    set_termination_exit(nullptr);
    set_piece_writer(nullptr);
    TempDirTest::TearDown();
  }

  // Adds an accepted type whose directory (created here) is `directory`.
  void accept(const char* type, const char* suffix, const char* directory) {
    for (FileTypeEntry& entry : file_types.entry) {
      if (entry.file_type[0] != '\0') continue;
      std::snprintf(entry.file_type, sizeof entry.file_type, "%s", type);
      std::snprintf(entry.suffix, sizeof entry.suffix, "%s", suffix);
      std::snprintf(entry.path, sizeof entry.path, "%s", directory);
      std::filesystem::create_directories(at(directory));
      return;
    }
    FAIL() << "file type table full";
  }

  // Main-loop passes until every byte sent is taken, then single filler
  // bytes (as a live line brings them) until the scanner is idle again.
  void run_until_idle(char filler = '\0') {
    for (int passes = 0; passes < 10'000'000; ++passes) {
      if (pump_receive(serve_operator_between_bytes) == 1) frame_step();
      if (pipeline::source.taken < pipeline::source.bytes.size()) continue;
      if (header_held == 0 && ring_fill < RECORD_SIZE) return;
      pipeline::source.bytes += filler;
    }
    FAIL() << "pipeline never became idle";
  }

  // The statistics file and the failed-files list, as stored.
  std::string stats() const { return read_bytes(at("LOGS/quarnel.sta")); }
  std::string failed() const { return read_bytes(at("LOGS/ferrors.dat")); }
};
