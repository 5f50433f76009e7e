// Thousands of files of random sizes and types, with noise and every fault,
// sent unpaced through a pty into the real receiver. Afterwards every good
// file is on disk byte for byte, every fault is in the statistics file and
// the failed-files list with its reason, the counters on the screen match,
// and nothing else was written.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings.h"
#include "tests/support/pty_terminal.h"
#include "tests/support/file_bytes.h"
#include "tests/support/program_runner.h"
#include "tools/manifest.h"
#include "tools/send_plan.h"

namespace fs = std::filesystem;

namespace {

// Reads a decimal count from the environment. An unset or empty variable gives the fallback, but
// text that strtoull cannot parse gives 0, not the fallback.
uint64_t env_number(const char* name, uint64_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : fallback;
}

// Splits at line feeds and drops one trailing carriage return per line, so CRLF files compare
// equal to plain strings. A final line without a line feed is kept, and a trailing line feed adds
// no empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The broadcast types the soak sends, with their share: accepted ones of the
// default table (one in lower case), and two that it does not accept.
struct SoakType {
  const char* type;
  const char* variant;
  // Relative share of picks. The ten weights add up to 100, so each reads as a percentage;
  // NEWS/NONE, for example, labels about a fifth of the files.
  int weight;
} const SOAK_TYPES[] = {
    {"NEWS", "NONE", 20}, {"news", "ZIPB", 5}, {"MAIL", "NONE", 15}, {"FIDO", "ZIPB", 10}, {"FIDO", "NONE", 10},
    {"RIME", "zipb", 8},  {"RIME", "TEXT", 8}, {"STAT", "NONE", 8},  {"JUNK", "NONE", 8}, {"WTHR", "ZIPB", 8},
};

// With pick in 0 to 99, about 70 files in 100 are 1 to 4096 bytes, 25 are up to 65536 and 5 go up
// to 200000. Some files therefore exceed 64 KiB.
uint64_t random_size(SendRandom& random) {
  const uint64_t pick = random_between(random, 0, 99);
  if (pick < 70) return random_between(random, 1, 4096);
  if (pick < 95) return random_between(random, 4097, 65536);
  return random_between(random, 65537, 200000);
}

// What the receiver must make of one file, from the manifest and the table.
struct Expected {
  // Each kind matches one status-screen counter, as the test compares them: WRITTEN is Files
  // Written (row 3), ABORTED is File Errors (row 4) and DUMPED is Files Dumped (row 5).
  enum Kind { WRITTEN, ABORTED, DUMPED } kind;
  std::string path;    // WRITTEN: host path relative to the receiver's directory
  std::string source;  // the file that was sent
  std::string log_line;  // WRITTEN and ABORTED: the statistics line without its time
};

// Lowers ASCII letters only, so the comparison does not depend on the locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The default destinations are C:\QUARNEL and directories below it.
std::string host_directory(const char* dos_path) {
  std::string path = dos_path;
  path = path.substr(3);  // "C:\"
  // After the drive prefix is cut, backslashes become slashes, so "C:\QUARNEL\NEWS" ends as
  // "QUARNEL/NEWS", a path relative to work_, which stands for drive C.
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Replays, in send order, what the receiver should do with each manifest entry. The
// buffer-overflow outcome is dumped, and any other outcome but "filed" is aborted with its reason.
// A filed type absent from the table is dumped, and every other filed file is written. One
// sequence number is shared by all numbered names, so the order of entries matters.
std::vector<Expected> expected_events(const std::vector<ManifestFile>& files) {
  const FileTypeTable table = default_file_types();
  std::vector<Expected> events;
  int sequence = 0;
  for (const ManifestFile& f : files) {
    char length[16];
    // The length is zero-padded to six digits, so fields reads, for example, "NEWS NONE
    // SOAKF0000003.ZIP 001234".
    std::snprintf(length, sizeof length, "%06lld", static_cast<long long>(f.length));
    const std::string fields = f.type + " " + f.variant + " " + f.name + " " + length;
    if (f.outcome == "File is too large for buffer!") {
      events.push_back({Expected::DUMPED, "", f.source, ""});
      continue;
    }
    if (f.outcome != "filed") {
      events.push_back({Expected::ABORTED, "", f.source, fields + " (Aborted) " + f.outcome});
      continue;
    }
    const FileTypeEntry* entry = nullptr;
    // The first entry with a non-empty type matching case-insensitively wins; later duplicates are
    // ignored.
    for (const FileTypeEntry& e : table.entry) {
      if (entry == nullptr && e.file_type[0] != '\0' && same_ignoring_case(e.file_type, f.type)) entry = &e;
    }
    if (entry == nullptr) {
      events.push_back({Expected::DUMPED, "", f.source, ""});
      continue;
    }
    std::string name;
    if (!same_ignoring_case(entry->suffix, "XXX")) {
      char number[16];
      // The name uses the type as sent, so a lower-case "news" gives "news0003." plus the suffix.
      // The sequence runs 0 to 9998 and then wraps to 0.
      std::snprintf(number, sizeof number, "%04d", sequence);
      sequence = sequence + 1 >= 9999 ? 0 : sequence + 1;
      name = f.type + number + "." + entry->suffix;
    } else if (same_ignoring_case(f.variant, "ZIPB")) {
      // For a sent name "SOAKF0000003.ZIP", substr(4, 8) is "F0000003", giving "F0000003.end". The
      // branch below keeps "F0000003.ZIP".
      name = f.name.substr(4, 8) + ".end";
    } else {
      name = f.name.substr(4);
    }
    // The path is relative to work_, which the receiver treats as drive C.
    events.push_back({Expected::WRITTEN, host_directory(entry->path) + "/" + name, f.source, fields});
  }
  return events;
}

// A counter of the status screen: six digits from column 71.
int32_t screen_counter(PtyTerminal& terminal, int row) {
  std::string digits;
  for (int column = 71; column <= 76; ++column) digits += terminal.cell(column, row).text;
  return std::atoi(digits.c_str());
}

// Each run gets a fresh temporary root. receiver/ is the receiver's working directory and drive C,
// and harness/ holds sources, lists, the manifest and program output.
class Soak : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quarnel-soak-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs the writable buffer of the string.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    work_ = root_ / "receiver";
    harness_ = root_ / "harness";
    fs::create_directories(work_);
    fs::create_directories(harness_ / "sources");
  }
  void TearDown() override {
    if (receiver_.running()) receiver_.wait_exit(std::chrono::milliseconds(0));
    if (sender_.pid > 0) {
      kill(sender_.pid, SIGTERM);
      wait_program(sender_, 10000);
    }
    // The run directory is removed only when the test passed; otherwise its path is printed for
    // inspection.
    if (!HasFailure()) fs::remove_all(root_);
    else std::fprintf(stderr, "soak: the run is kept in %s\n", root_.c_str());
  }

  fs::path root_, work_, harness_;
  PtyTerminal receiver_;
  RunningProgram sender_;
};

TEST_F(Soak, ThousandsOfFilesThroughAPtyIntoTheReceiver) {
  // Count, seed, tail and time limit can all be set from the environment. The seed is printed and
  // also handed to the sender, so a run can be repeated with the same QUARNEL_SOAK_SEED.
  const uint64_t file_count = env_number("QUARNEL_SOAK_FILES", SOAK_DEFAULT_FILES);
  const uint64_t seed = env_number("QUARNEL_SOAK_SEED", 20261212);
  std::printf("soak: %llu files, seed %llu\n", static_cast<unsigned long long>(file_count),
              static_cast<unsigned long long>(seed));
  const auto started = std::chrono::steady_clock::now();

  // The receiver's directory, as a new user gets it.
  RunningProgram prep;
  const std::string drive_c = "QUARNEL_DRIVE_C=" + work_.string();
  {
    // The prep program starts from the receiver's directory with QUARNEL_DRIVE_C pointing there.
    // The test's own working directory is restored right after the start, but the variable stays
    // set in this process.
    const fs::path previous = fs::current_path();
    fs::current_path(work_);
    setenv("QUARNEL_DRIVE_C", work_.c_str(), 1);
    ASSERT_TRUE(start_program({QRPREP_PATH}, (harness_ / "prep.out").string(), (harness_ / "prep.err").string(), prep));
    fs::current_path(previous);
  }
  ASSERT_EQ(wait_program(prep, 30000), 0) << read_file_bytes(harness_ / "prep.err");
  // Snapshots of the settings files; the end of the test checks the receiver left both unchanged.
  const std::string comm_before = read_file_bytes(work_ / "Comm.DAT");
  const std::string types_before = read_file_bytes(work_ / "filedat.DAT");

  // The files, and the list that tells the sender how to label them.
  SendRandom random = send_random_seeded(seed);
  int total_weight = 0;
  for (const SoakType& t : SOAK_TYPES) total_weight += t.weight;
  {
    std::ofstream list(harness_ / "files.lst");
    for (uint64_t i = 0; i < file_count; ++i) {
      // Weighted pick. For example, pick 27 passes NEWS (20, leaving 7) and news (5, leaving 2),
      // and 2 is below 15, so MAIL is chosen.
      int pick = static_cast<int>(random_between(random, 0, static_cast<uint64_t>(total_weight - 1)));
      const SoakType* type = SOAK_TYPES;
      while (pick >= type->weight) pick -= (type++)->weight;
      char name[32];
      // Seven digits keep names unique and ordered, e.g. file 3 is "SOAKF0000003.ZIP".
      std::snprintf(name, sizeof name, "SOAKF%07llu.ZIP", static_cast<unsigned long long>(i));
      const fs::path source = harness_ / "sources" / (std::to_string(i) + ".bin");
      std::string body;
      append_noise(body, random_size(random), random);
      std::ofstream(source, std::ios::binary) << body;
      // One tab-separated line per file (type, variant, sent name, source path) tells the sender
      // how to label each body.
      list << type->type << '\t' << type->variant << '\t' << name << '\t' << source.string() << '\n';
    }
  }

  const fs::path link = harness_ / "com1";
  const fs::path manifest_path = harness_ / "manifest";
  ASSERT_TRUE(start_program({QRSEND_PATH, "-o", "pty:" + link.string(), "--list", (harness_ / "files.lst").string(),
                             "--lead", "300", "--noise", "0-256", "--fault", "all=0.12", "--seed",
                             std::to_string(seed), "--tail", std::to_string(env_number("QUARNEL_SOAK_TAIL", 500)),
                             "--tail-gap", "2", "--manifest",
                             manifest_path.string(), "--ready-file", (work_ / "QUARNEL" / "quarnel.sta").string(),
                             "--start-delay", "500"},
                            (harness_ / "sender.out").string(), (harness_ / "sender.err").string(), sender_));
  // The receiver is started only after the sender reports "linked from", because the receiver
  // opens the pty through the same link, passed as QUARNEL_COM1.
  ASSERT_TRUE(wait_for_text((harness_ / "sender.err").string(), "linked from", 20000));
  ASSERT_TRUE(receiver_.start(QUARNEL_PATH, work_.string(),
                              {drive_c, "QUARNEL_COM1=" + link.string(), "TERM=xterm"}));

  // Every file steps exactly one of the three counters.
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::seconds(env_number("QUARNEL_SOAK_SECONDS", 240));
  int64_t counted = 0;
  // Polls every 50 ms. It stops once the three counters together reach the file count and the
  // manifest holds its "end" line, which shows the sender has finished. A receiver that exits
  // early fails at once.
  while (std::chrono::steady_clock::now() < give_up) {
    ASSERT_TRUE(receiver_.running()) << "the receiver ended early:\n" << receiver_.screen_text();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    counted = screen_counter(receiver_, 3) + screen_counter(receiver_, 4) + screen_counter(receiver_, 5);
    if (counted >= static_cast<int64_t>(file_count) && read_file_bytes(manifest_path).find("\nend\t") != std::string::npos)
      break;
  }
  EXPECT_GE(counted, static_cast<int64_t>(file_count)) << "the screen counted only " << counted << " of "
                                                       << file_count << " files in the time allowed";
  // A moment more: nothing further may happen.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Counters are read after the pause, so a late extra file would show as a mismatch below.
  const int32_t written = screen_counter(receiver_, 3);
  const int32_t errors = screen_counter(receiver_, 4);
  const int32_t dumped = screen_counter(receiver_, 5);
  const std::string screen = receiver_.screen_text();

  // Esc asks the receiver to end; it must exit with 0, and so must the sender.
  receiver_.type("\x1b");
  const int status = receiver_.wait_exit(std::chrono::seconds(15));
  EXPECT_EQ(status, 0) << "the receiver did not end in order on Esc";
  EXPECT_EQ(wait_program(sender_, 15000), 0) << read_file_bytes(harness_ / "sender.err");

  // What should have happened, from what was sent.
  std::vector<ManifestFile> sent;
  // Only lines that parse_manifest_file_line accepts count as files; their number must equal the
  // files listed.
  for (const std::string& line : lines_of(read_file_bytes(manifest_path))) {
    ManifestFile f;
    if (parse_manifest_file_line(line, f)) sent.push_back(f);
  }
  ASSERT_EQ(sent.size(), file_count) << read_file_bytes(harness_ / "sender.err");
  const std::vector<Expected> events = expected_events(sent);
  int32_t want_written = 0, want_errors = 0, want_dumped = 0;
  // Each comparison adds 1 or 0, so every event lands in exactly one tally.
  for (const Expected& e : events) {
    want_written += e.kind == Expected::WRITTEN;
    want_errors += e.kind == Expected::ABORTED;
    want_dumped += e.kind == Expected::DUMPED;
  }
  EXPECT_EQ(written, want_written) << screen;
  EXPECT_EQ(errors, want_errors) << screen;
  EXPECT_EQ(dumped, want_dumped) << screen;

  // Every good file, byte for byte.
  std::set<fs::path> allowed = {work_ / "Comm.DAT", work_ / "filedat.DAT", work_ / "QUARNEL" / "quarnel.sta"};
  int wrong_bodies = 0;
  for (const Expected& e : events) {
    if (e.kind != Expected::WRITTEN) continue;
    allowed.insert(work_ / e.path);
    // All mismatches are counted, but only the first five are reported, to keep the output
    // readable.
    if (read_file_bytes(work_ / e.path) != read_file_bytes(e.source) && ++wrong_bodies <= 5) {
      ADD_FAILURE() << e.path << " does not hold " << e.source;
    }
  }
  EXPECT_EQ(wrong_bodies, 0);

  // The statistics file: started, one line per written or aborted file in
  // the order sent, terminated.
  const std::regex time_stamp("^[0-2][0-9]:[0-5][0-9]:[0-5][0-9] ");
  const std::vector<std::string> stats = lines_of(read_file_bytes(work_ / "QUARNEL" / "quarnel.sta"));
  std::vector<std::string> want_stats = {"Quarnel Started"};
  std::vector<std::string> want_failed;
  for (const Expected& e : events) {
    if (e.kind != Expected::DUMPED) want_stats.push_back(e.log_line);
    if (e.kind == Expected::ABORTED) want_failed.push_back(e.log_line);
  }
  want_stats.push_back("Quarnel Terminated");
  auto without_times = [&](const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
      EXPECT_TRUE(std::regex_search(line, time_stamp)) << line;
      // Lines of nine characters or fewer are kept whole; they have already failed the time-stamp
      // check.
      out.push_back(line.size() > 9 ? line.substr(9) : line);
    }
    return out;
  };
  const std::vector<std::string> got_stats = without_times(stats);
  EXPECT_EQ(got_stats.size(), want_stats.size());
  // Compares up to the shorter list and reports at most five differing lines; the sizes are
  // checked separately above.
  for (size_t i = 0, shown = 0; i < std::min(got_stats.size(), want_stats.size()) && shown < 5; ++i) {
    if (got_stats[i] != want_stats[i]) {
      ADD_FAILURE() << "quarnel.sta line " << i + 1 << ": \"" << got_stats[i] << "\", expected \"" << want_stats[i]
                    << "\"";
      ++shown;
    }
  }
  // ferrors.dat is expected only when some file was aborted. Otherwise it is not allowed and would
  // count as a stray.
  if (!want_failed.empty()) {
    allowed.insert(work_ / "QUARNEL" / "ferrors.dat");
    EXPECT_EQ(without_times(lines_of(read_file_bytes(work_ / "QUARNEL" / "ferrors.dat"))), want_failed);
  }

  // Nothing else was written, and the settings are as they were.
  std::vector<std::string> strays;
  for (const auto& entry : fs::recursive_directory_iterator(work_)) {
    if (!entry.is_directory() && allowed.count(entry.path()) == 0) strays.push_back(entry.path().string());
  }
  // googletest builds the streamed message only when the expectation fails, so strays.front() is
  // reached only with a non-empty list.
  EXPECT_TRUE(strays.empty()) << strays.size() << " files not expected, the first " << strays.front();
  EXPECT_EQ(read_file_bytes(work_ / "Comm.DAT"), comm_before);
  EXPECT_EQ(read_file_bytes(work_ / "filedat.DAT"), types_before);

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::string manifest = read_file_bytes(manifest_path);
  // Adding 5 skips the five characters "\nend\t", so atoll reads the byte total that follows.
  const long long bytes = std::atoll(manifest.c_str() + manifest.find("\nend\t") + 5);
  std::printf("soak: %llu files, %lld bytes: %d written, %d aborted, %d dumped; %.1f s\n",
              static_cast<unsigned long long>(file_count), bytes, want_written, want_errors, want_dumped, seconds);
}

}  // namespace
