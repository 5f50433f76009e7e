// The figures a running receiver publishes for scripts in quarnel.prom, and
// `Quarnel --status`, which prints them only while that receiver runs.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>

#include "headless_quarnel.h"
#include "tests/support/program_runner.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char PARSER[] = "/usr/bin/python3";

// The samples of a file as the Prometheus client library's parser reads
// them, one "name{label=value,...} value" line each (labels sorted); the
// parser refuses what a textfile collector would refuse.
constexpr char PARSE_SCRIPT[] = R"(import sys
from prometheus_client.parser import text_string_to_metric_families
for family in text_string_to_metric_families(open(sys.argv[1], encoding="utf-8").read()):
    for sample in family.samples:
        labels = ",".join(k + "=" + v for k, v in sorted(sample.labels.items()))
        print("%s{%s} %d" % (sample.name, labels, sample.value))
)";

// Runs through the shell and checks only the exit status. It counts as installed when python3
// starts and the import succeeds; all output is thrown away.
bool parser_installed() {
  return std::system((std::string(PARSER) + " -c 'import prometheus_client.parser' >/dev/null 2>&1").c_str()) == 0;
}

class FiguresForScripts : public HeadlessQuarnel {
 protected:
  // Runs `--status` from the parent of the test directory, so the program finds the directory only
  // through `-C`.
  ProgramOutcome status() { return run_program({QUARNEL_PROGRAM, "--status", "-C", root_.string()}, at("..")); }

  std::string figures() const { return read_bytes(at("quarnel.prom")); }

  // The value of a sample in the published text, -1 when it is missing.
  static long long sample(const std::string& text, const std::string& series) {
    // The prefix test includes the trailing space, so a series only matches whole.
    // "quarnel_pid{…}" never matches a longer name that begins the same way. A line with no number
    // after the space throws from stoll.
    for (const std::string& line : lines_of(text))
      if (line.rfind(series + " ", 0) == 0) return std::stoll(line.substr(series.size() + 1));
    return -1;
  }

  // The path is canonical because every expectation compares the directory label with the resolved
  // path, not with root_ as it was given.
  std::string labels() const { return "{directory=\"" + fs::canonical(root_).string() + "\"}"; }
};

TEST_F(FiguresForScripts, PublishedWhileTheReceiverRunsAndGoneWhenItEnds) {
  if (!parser_installed())
    GTEST_SKIP() << "python3-prometheus-client is not installed (tools/install-deps test installs it)";
  // A type whose name needs the label escapes: a quote, a backslash and a
  // code page 437 letter.
  const std::string odd_type = "\"\\\x8EZ";
  set_type(2, odd_type.c_str(), "DAT", "C:\\NEWS");
  // Links under both names never lead a write out of the directory.
  for (const char* name : {"quarnel.prom", ".quarnel.prom.tmp"}) {
    // Each target in LOGS holds "outside". At the end it must still hold exactly that, which shows
    // no write followed the link placed at the published name or at the temporary's name.
    write_bytes(at(std::string("LOGS/") + name), "outside");
    fs::create_symlink(at(std::string("LOGS/") + name), at(name));
  }
  start_running();
  // sample gives -1 while the file is missing or lacks the line, so this waits until the file
  // exists and names this run's child.
  ASSERT_TRUE(wait_until([&] { return sample(figures(), "quarnel_pid" + labels()) == child_; })) << figures();
  // An idle receiver rewrites the file too, or --status would soon call it
  // stale.
  const long long started_published = sample(figures(), "quarnel_published_time_seconds" + labels());
  ASSERT_TRUE(wait_until(
      [&] { return sample(figures(), "quarnel_published_time_seconds" + labels()) > started_published; }, 30s))
      << figures();
  // Taken after one periodic rewrite has been seen, so later timestamps can be measured against
  // it.
  const long long first_published = sample(figures(), "quarnel_published_time_seconds" + labels());

  // A file is published at once, not at the next periodic rewrite.
  ASSERT_TRUE(line_.write_all(framed_file("NEWS", "ZIPA", "ONE.GZ", test_body(3000, 1)) +
                              framed_file(odd_type, "ZIPA", "TWO.DAT", test_body(500, 2))));
  keep_line_busy();
  ASSERT_TRUE(wait_until([&] { return sample(figures(), "quarnel_files_written_total" + labels()) == 2; }))
      << figures();
  const std::string text = figures();
  // With two files written, the timestamp still lies within 5 s of the periodic rewrite, so the
  // counts appeared on arrival.
  EXPECT_LT(sample(text, "quarnel_published_time_seconds" + labels()), first_published + 5) << text;

  // While the receiver runs, `--status` exits 0, prints nothing on standard error, and prints
  // figures naming the child's pid.
  const ProgramOutcome during = status();
  EXPECT_EQ(during.status, 0) << during.err;
  EXPECT_EQ(during.err, "");
  const std::string printed = during.out;
  EXPECT_EQ(sample(printed, "quarnel_pid" + labels()), child_) << printed;

  write_bytes(at("printed.prom"), printed);
  write_bytes(at("parse.py"), PARSE_SCRIPT);
  // The printed text goes through the client library's parser. A parse error gives a nonzero
  // status and fails the test, so `--status` must print valid exposition text.
  const ProgramOutcome parsed = run_program({PARSER, at("parse.py"), at("printed.prom")}, at(".."));
  ASSERT_EQ(parsed.status, 0) << parsed.err << printed;
  std::map<std::string, long long> samples;
  for (const std::string& line : lines_of(parsed.out)) {
    // The text is split at the last space because the directory label may itself hold spaces.
    // Everything before the space is the series, and the value after it is an integer because the
    // script prints with %d.
    const size_t blank = line.rfind(' ');
    samples[line.substr(0, blank)] = std::stoll(line.substr(blank + 1));
  }
  // The parser prints label values unquoted and unescaped, so the directory needs no quotes here.
  const std::string directory = "directory=" + fs::canonical(root_).string();
  const auto value = [&](const std::string& series) {
    const auto found = samples.find(series);
    return found == samples.end() ? -1 : found->second;
  };
  EXPECT_EQ(value("quarnel_files_written_total{" + directory + "}"), 2) << parsed.out;
  EXPECT_EQ(value("quarnel_file_errors_total{" + directory + "}"), 0) << parsed.out;
  EXPECT_GE(value("quarnel_files_dumped_total{" + directory + "}"), 1) << parsed.out;
  EXPECT_EQ(value("quarnel_files_written_by_type_total{" + directory + ",type=NEWS}"), 1) << parsed.out;
  // Parsed back, the label value is the type's quote and backslash, which means the receiver
  // escaped both. Its 0x8E byte reads back as U+00C4, so the receiver converted it to UTF-8.
  EXPECT_EQ(value("quarnel_files_written_by_type_total{" + directory + ",type=\"\\\u00C4Z}"), 1) << parsed.out;
  EXPECT_GE(value("quarnel_received_bytes_total{" + directory + "}"), 3000 + 500 + 4 * 57) << parsed.out;
  EXPECT_GT(value("quarnel_ring_high_water_bytes{" + directory + "}"), 0) << parsed.out;
  EXPECT_GE(value("quarnel_uptime_seconds{" + directory + "}"), 0) << parsed.out;
  EXPECT_EQ(value("quarnel_line_up{" + directory + "}"), 1) << parsed.out;
  EXPECT_EQ(value("quarnel_line_down_since_seconds{" + directory + "}"), 0) << parsed.out;
  EXPECT_EQ(value("quarnel_pid{" + directory + "}"), child_) << parsed.out;
  EXPECT_LE(std::abs(value("quarnel_published_time_seconds{" + directory + "}") - time(nullptr)), 30)
      << parsed.out;

  // The name is now a regular file rather than the planted link. The rewrite replaced the link
  // itself instead of writing through it.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at("quarnel.prom"))));
  for (const char* name : {"quarnel.prom", ".quarnel.prom.tmp"})
    EXPECT_EQ(read_bytes(at(std::string("LOGS/") + name)), "outside") << name;

  ::kill(child_, SIGTERM);
  ASSERT_EQ(wait_exit(), 0) << errors();
  // An orderly end removes both the figures file and its temporary. `--status` then fails with
  // exit status 1, empty standard output and one line on standard error.
  EXPECT_FALSE(fs::exists(at("quarnel.prom")));
  EXPECT_FALSE(fs::exists(at(".quarnel.prom.tmp")));
  const ProgramOutcome after = status();
  EXPECT_EQ(after.status, 1);
  EXPECT_EQ(after.out, "");
  EXPECT_EQ(after.err, "Quarnel: no receiver publishes its figures in " + fs::canonical(root_).string() +
                           ": no quarnel.prom there\n");
}

// A file that speaks for no running receiver: what --status says of it.
TEST_F(FiguresForScripts, StatusSaysWhyNoReceiverPublishes) {
  // The child exits at once and waitpid reaps it. Without the reaping it would stay a zombie whose
  // pid still exists, and it could not stand for a process that has ended.
  pid_t ended = ::fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) _exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  // Builds a minimal figures file with only the two gauges. They carry the given pid and publish
  // time under a fixed directory label.
  const auto published = [](long long pid, long long when) {
    return "# TYPE quarnel_pid gauge\nquarnel_pid{directory=\"/x\"} " + std::to_string(pid) +
           "\n# TYPE quarnel_published_time_seconds gauge\nquarnel_published_time_seconds{directory=\"/x\"} " +
           std::to_string(when) + "\n";
  };
  const long long now = time(nullptr);
  enum class There { NOTHING, DIRECTORY, WRITTEN };
  const struct {
    const char* what;
    There there;
    std::string content;  // of a written file
    int status;
    std::string said;  // a pattern
  } cases[] = {
      {"no file", There::NOTHING, "", 1, "no quarnel\\.prom there"},
      {"a directory", There::DIRECTORY, "", 1, "quarnel\\.prom there cannot be read: Is a directory"},
      {"not figures", There::WRITTEN, "Comm.DAT\n", 1, "quarnel\\.prom there is not a receiver's figures file"},
      {"empty", There::WRITTEN, "", 1, "quarnel\\.prom there is not a receiver's figures file"},
      {"process ended", There::WRITTEN, published(ended, now), 1,
       "process " + std::to_string(ended) + ", which wrote quarnel\\.prom, has ended"},
      {"main loop stands still", There::WRITTEN, published(::getpid(), now - 600), 1,
       "quarnel\\.prom of process " + std::to_string(::getpid()) + " was last written 60[0-9] s ago"},
      {"clock set back", There::WRITTEN, published(::getpid(), now + 600), 1,
       "quarnel\\.prom of process " + std::to_string(::getpid()) + " is dated (59[0-9]|600) s ahead of the clock"},
      {"running and fresh", There::WRITTEN, published(::getpid(), now), 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case left. fs::remove also removes the empty directory made by the
    // "a directory" case.
    fs::remove(at("quarnel.prom"));
    if (c.there == There::WRITTEN) write_bytes(at("quarnel.prom"), c.content);
    if (c.there == There::DIRECTORY) fs::create_directory(at("quarnel.prom"));
    const ProgramOutcome outcome = status();
    EXPECT_EQ(outcome.status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(outcome.out, c.content);
      EXPECT_EQ(outcome.err, "");
      continue;
    }
    EXPECT_EQ(outcome.out, "");
    // The message must start the error text and name the canonical directory, then give the case's
    // reason.
    EXPECT_TRUE(std::regex_search(outcome.err, std::regex("^Quarnel: no receiver publishes its figures in " +
                                                          fs::canonical(root_).string() + ": " + c.said)))
        << outcome.err;
  }
}

// The file cannot be written (its temporary's name is taken by a
// directory): one warning in the service log, and the files still arrive.
TEST_F(FiguresForScripts, AFileThatCannotBeWrittenIsOneWarning) {
  // The directory holds a child, so the temporary's name cannot be opened for writing, renamed
  // over or removed as a file. Every attempt to publish fails with "Is a directory".
  fs::create_directories(at(".quarnel.prom.tmp/held"));
  start_running();
  ASSERT_TRUE(line_.write_all(framed_file("NEWS", "ZIPA", "ONE.GZ", test_body(300, 3)) +
                              framed_file("NEWS", "ZIPA", "TWO.GZ", test_body(300, 4))));
  keep_line_busy();
  ASSERT_TRUE(wait_until([&] { return fs::exists(at("NEWS/NEWS0001.GZ")) || !running(); })) << output();
  ASSERT_TRUE(running()) << errors();
  ::kill(child_, SIGTERM);
  ASSERT_EQ(wait_exit(), 0) << errors();

  // Only lines that start with the warning's prefix are counted. Two deliveries and the periodic
  // rewrites each try to publish, yet exactly one warning may be logged.
  size_t warnings = 0;
  for (const std::string& line : service_texts(output()))
    if (line.rfind("status file not written ", 0) == 0) {
      ++warnings;
      EXPECT_EQ(line, "status file not written path=\"" + fs::canonical(root_).string() +
                          "/quarnel.prom\" reason=\"Is a directory\"");
    }
  EXPECT_EQ(warnings, 1u) << output();
  EXPECT_EQ(read_bytes(at("NEWS/NEWS0001.GZ")), test_body(300, 4));
  // The directory blocking the temporary is left as it was, and no figures file appears.
  EXPECT_TRUE(fs::exists(at(".quarnel.prom.tmp/held")));
  EXPECT_FALSE(fs::exists(at("quarnel.prom")));
}

TEST_F(FiguresForScripts, AFloodOfFilesRewritesTheFileAtMostOnceASecond) {
  start_running();
  ASSERT_TRUE(wait_until([&] { return sample(figures(), "quarnel_pid" + labels()) == child_; })) << figures();
  // The watch is non-blocking so the drain loop below ends when the queue is empty instead of
  // waiting.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // The creates keep the kernel from folding one rename into the next.
  ASSERT_GE(inotify_add_watch(watch, root_.c_str(), IN_CREATE | IN_MOVED_TO), 0);

  // Files a few milliseconds apart, each delivered in a pass of its own.
  constexpr int FILES = 25;
  // Timing starts before the first file and ends once the counter reaches 25. The allowed number
  // of rewrites is derived from this span.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < FILES; ++i) {
    ASSERT_TRUE(line_.write_all(framed_file("NEWS", "ZIPA", "F.GZ", test_body(300, static_cast<uint32_t>(i)))));
    // The files are 20 ms apart, 25 of them in about half a second or more, far closer together
    // than one rewrite a second allows.
    std::this_thread::sleep_for(20ms);
  }
  keep_line_busy();
  ASSERT_TRUE(wait_until([&] { return sample(figures(), "quarnel_files_written_total" + labels()) == FILES; }))
      << figures();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  int rewrites = 0;
  // The buffer is aligned so its bytes can be read as inotify_event headers. The read loop ends at
  // the first -1 (EAGAIN) or 0.
  alignas(inotify_event) char events[65536];
  for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;) {
    for (ssize_t at_byte = 0; at_byte < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at_byte);
      // A rename into place under the published name counts as one rewrite. Events for the
      // temporary or other names are ignored.
      if ((event->mask & IN_MOVED_TO) && event->len && std::strcmp(event->name, "quarnel.prom") == 0) ++rewrites;
      // Each record is a header followed by len bytes of name, so this advances to the next
      // record.
      at_byte += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(watch);
  // One rewrite a second while files come, one for the last of them, and
  // the periodic one.
  EXPECT_LE(rewrites, static_cast<int>(seconds) + 3) << seconds << " s";
  EXPECT_GE(rewrites, 1);
}

}  // namespace
