// The receive step on a byte stream: the ring, the scanner and delivery into
// real directories, one keep-the-name type sharing its directory with both
// log files, another with the settings files. After each input has been
// received (and filler behind it, as a live line brings):
// - the ring's positions stay inside the lap, and so does its fill unless a
//   header too long for the ring is being skipped;
// - no temporary file is left behind;
// - every delivered file is as long as the header of a "written" line says;
// - the logs hold one line per written or aborted file and nothing else, and
//   the settings files are untouched: no broadcast replaced or forged them.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_drive.h"
#include "platform/console/console_screen.h"
#include "platform/dos/dos_clock.h"
#include "receiver/byte_source.h"
#include "receiver/counters.h"
#include "receiver/delivery.h"
#include "receiver/ring.h"
#include "receiver/run_log.h"
#include "receiver/scanner.h"
#include "receiver/termination.h"
#include "settings/settings_in_memory.h"

// Durability is not under test here and costs a disk flush per file.
extern "C" int fsync(int) { return 0; }

namespace {

constexpr size_t FILLER_LIMIT = 270000;  // past a full ring: a header too long is dropped
constexpr char SETTINGS_TEXT[] = "the settings, never replaced";
const char* const DIRECTORIES[] = {"NEWS", "FIDO", "."};

const uint8_t* stream = nullptr;
size_t stream_size = 0;
size_t taken = 0;
size_t filler = 0;

int32_t waiting() {
  if (taken < stream_size) return static_cast<int32_t>(stream_size - taken < 4096 ? stream_size - taken : 4096);
  return static_cast<int32_t>(FILLER_LIMIT - filler < 4096 ? FILLER_LIMIT - filler : 4096);
}
// The stream, then zero bytes.
int32_t peek(const uint8_t** bytes) {
  static const uint8_t ZEROS[4096] = {};
  if (taken < stream_size) {
    *bytes = stream + taken;
    return static_cast<int32_t>(stream_size - taken);
  }
  *bytes = ZEROS;
  return static_cast<int32_t>(sizeof ZEROS);
}
void take(int32_t count) {
  const size_t from_stream = std::min(static_cast<size_t>(count), stream_size - taken);
  taken += from_stream;
  filler += static_cast<size_t>(count) - from_stream;
}
constexpr ByteSource SOURCE = {waiting, peek, take};

DosTime fixed_time() { return {12, 34, 56, 0}; }
DosDate fixed_date() { return {1995, 5, 22}; }
void no_pause(uint32_t) {}
void no_exit(int) {}
bool ended() { return receiver_terminated(); }

void accept(int index, const char* type, const char* suffix, const char* path) {
  FileTypeEntry& entry = file_types.entry[index];
  std::snprintf(entry.file_type, sizeof entry.file_type, "%s", type);
  std::snprintf(entry.suffix, sizeof entry.suffix, "%s", suffix);
  std::snprintf(entry.path, sizeof entry.path, "%s", path);
}

void set_up_once() {
  if (!fuzz_drive_set_up("receive")) return;
  std::filesystem::create_directory("NEWS");
  std::filesystem::create_directory("FIDO");
  console_set_text_output(std::fopen("/dev/null", "w"));  // the service log lines
  set_byte_source(&SOURCE);
  dos_set_clock_source(fixed_date, fixed_time);
  dos_set_pause_sink(no_pause);
  comm_settings = {};
  std::snprintf(comm_settings.stats_dir, sizeof comm_settings.stats_dir, "C:\\FIDO");
  std::snprintf(comm_settings.failed_list_dir, sizeof comm_settings.failed_list_dir, "FIDO");
  file_types = {};
  accept(0, "NEWS", "GZ", "C:\\NEWS");
  accept(1, "FIDO", "XXX", "C:\\FIDO");
  accept(2, "ROOT", "XXX", "C:\\");
}

bool is_settings(const std::string& name) { return name == "Comm.DAT" || name == "filedat.DAT"; }
bool is_log(const std::string& name) { return name == "quarnel.sta" || name == "ferrors.dat"; }

std::vector<std::string> files_in(const char* directory) {
  std::vector<std::string> names;
  if (DIR* listing = opendir(directory)) {
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      const std::string path = std::string(directory) + "/" + name;
      struct stat st;
      if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
    }
    closedir(listing);
  }
  return names;
}

void start_afresh() {
  for (const char* directory : DIRECTORIES)
    for (const std::string& name : files_in(directory))
      unlink((std::string(directory) + "/" + name).c_str());
  for (const char* name : {"Comm.DAT", "filedat.DAT"}) std::ofstream(name) << SETTINGS_TEXT;
  set_termination_exit(no_exit);
  ring_reset();
  scanner_reset();
  reset_counters();
  file_sequence = 0;
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    FUZZ_CHECK(end != std::string::npos);  // every line whole
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

void check_ring() {
  FUZZ_CHECK(ring_last >= RING_WRAP_AT && ring_last < RING_BYTES);
  FUZZ_CHECK(ring_read >= 0 && ring_read <= ring_last);
  FUZZ_CHECK(ring_write >= 0 && ring_write <= ring_last + 1);
  FUZZ_CHECK(ring_fill >= 0);
  // Only while a header too long for the ring is held may the writer run
  // over bytes not yet consumed (they are skipped, not delivered).
  if (header_held == 0 || current_header.length <= RING_WRAP_AT) FUZZ_CHECK(ring_fill <= ring_last + 1);
}

void check_files() {
  const std::vector<std::string> log_lines = lines_of(contents("FIDO/quarnel.sta"));
  const std::vector<std::string> failed_lines = lines_of(contents("FIDO/ferrors.dat"));
  const int32_t terminated = receiver_terminated() ? 1 : 0;
  FUZZ_CHECK(static_cast<int32_t>(log_lines.size()) == files_written + file_errors + terminated);
  FUZZ_CHECK(static_cast<int32_t>(failed_lines.size()) == file_errors);
  std::set<long> written_lengths;
  for (const std::string& line : log_lines) {
    for (const char c : line) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    if (line.find(" (Aborted) ") != std::string::npos) continue;
    const size_t blank = line.rfind(' ');
    written_lengths.insert(std::strtol(line.c_str() + blank + 1, nullptr, 10));
  }
  for (const char* directory : DIRECTORIES) {
    for (const std::string& name : files_in(directory)) {
      FUZZ_CHECK(name.rfind(".quarnel-", 0) != 0);  // no temporary left behind
      const std::string path = std::string(directory) + "/" + name;
      if (is_settings(name) && std::string(directory) == ".") {
        FUZZ_CHECK(contents(path) == SETTINGS_TEXT);
        continue;
      }
      if (is_log(name) && std::string(directory) == "FIDO") continue;
      FUZZ_CHECK(written_lengths.count(static_cast<long>(std::filesystem::file_size(path))) == 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  set_up_once();
  FUZZ_CHECK(chdir(fuzz_drive().root.c_str()) == 0);
  start_afresh();
  stream = data;
  stream_size = size;
  taken = 0;
  filler = 0;
  while (!receiver_terminated()) {
    const bool more = waiting() > 0;
    if (pump_receive(ended) == 1 && !receiver_terminated()) frame_step();
    check_ring();
    if (!more && (header_held == 0 || filler >= FILLER_LIMIT)) break;
    if (taken >= stream_size && header_held == 0 && ring_fill < RECORD_SIZE) break;
  }
  check_files();
  FUZZ_CHECK(chdir(fuzz_drive().started_in) == 0);
  return 0;
}
