// The program named by QUARNEL_ON_FILE, started after each delivered file
// with the file's host path, type, code, broadcast name and length, never
// through a shell and never waited for by the main loop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "headless_quarnel.h"

namespace {

namespace fs = std::filesystem;

// Records its arguments and its open descriptors (listed from a subshell,
// so that the listing's own redirection is not the shell's) under calls/PID,
// and at its end, in calls/PID.done, its blocked and ignored signals (read
// by a program that replaced the shell, so never while the shell waits with
// signals blocked); SLOW*.DAT wait until the test creates "release"; EXIT3.DAT and
// SIGNAL.DAT end badly.
constexpr char SCRIPT[] = R"(#!/bin/sh
calls="$(dirname "$0")/calls"
{ printf '%s\n' "$#"; for argument in "$@"; do printf '[%s]\n' "$argument"; done; } > "$calls/$$.args"
(ls -l /proc/$$/fd) > "$calls/$$.fds"
case "$4" in
  SLOW*.DAT) while [ ! -e "$calls/../release" ]; do sleep 0.05; done ;;
  EXIT3.DAT) exit 3 ;;
  SIGNAL.DAT) kill -TERM $$ ;;
esac
exec grep -E '^Sig(Blk|Ign):' /proc/self/status > "$calls/$$.done"
)";

class OnFileProgram : public HeadlessQuarnel {
 protected:
  void SetUp() override {
    HeadlessQuarnel::SetUp();
    fs::create_directory(at("calls"));
    write_bytes(at("on-file"), SCRIPT);
    fs::permissions(at("on-file"), fs::perms::owner_all);
  }

  struct Call {
    std::vector<std::string> arguments;
    std::string descriptors;  // ls -l of /proc/PID/fd
    std::string signals;      // its blocked and ignored signals, once done
    bool done = false;
  };

  // The calls recorded so far, by the broadcast name they were given.
  std::map<std::string, Call> calls() const {
    std::map<std::string, Call> found;
    for (const auto& entry : fs::directory_iterator(at("calls"))) {
      if (entry.path().extension() != ".args") continue;
      const std::vector<std::string> lines = lines_of(read_bytes(entry.path().string()));
      Call call;
      for (size_t i = 1; i < lines.size(); ++i) call.arguments.push_back(lines[i].substr(1, lines[i].size() - 2));
      if (lines.empty() || std::to_string(call.arguments.size()) != lines[0] || call.arguments.size() < 4) continue;
      fs::path stem = entry.path();
      stem.replace_extension();
      call.descriptors = read_bytes(stem.string() + ".fds");
      call.done = fs::exists(stem.string() + ".done");
      call.signals = read_bytes(stem.string() + ".done");
      found[call.arguments[3]] = call;
    }
    return found;
  }

  // Children of `parent` that have ended and were not reaped.
  static int zombies_of(pid_t parent) {
    int zombies = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
      const std::string process = entry.path().filename().string();
      if (process.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string stat = read_bytes((entry.path() / "stat").string());
      const size_t name_end = stat.rfind(')');
      if (name_end == std::string::npos) continue;
      std::istringstream rest(stat.substr(name_end + 1));
      char state = 0;
      long ppid = 0;
      rest >> state >> ppid;
      if (ppid == parent && state == 'Z') ++zombies;
    }
    return zombies;
  }

  std::string host(const std::string& relative) const { return fs::canonical(root_).string() + "/" + relative; }

  void start_with_program(const std::string& program) {
    QuarnelStart how;
    how.environment = {"QUARNEL_ON_FILE=" + program};
    start_running(how);
  }
};

TEST_F(OnFileProgram, GetsEachFileAsFiveArgumentsAndIsNotWaitedFor) {
  start_with_program(at("on-file"));
  const struct {
    const char* type;
    const char* name;
    const char* stored_as;
    size_t length;
  } files[] = {
      {"NEWS", "ONE.GZ", "NEWS/NEWS0000.GZ", 300},
      {"FIDO", "MY FILE.TXT", "FIDO/MY FILE.TXT", 200},
      {"FIDO", "-RF.TXT", "FIDO/-RF.TXT", 100},
      {"FIDO", "EXIT3.DAT", "FIDO/EXIT3.DAT", 50},
      {"FIDO", "SIGNAL.DAT", "FIDO/SIGNAL.DAT", 60},
      {"FIDO", "SLOW.DAT", "FIDO/SLOW.DAT", 70},
      {"FIDO", "AFTER.DAT", "FIDO/AFTER.DAT", 80},
  };
  std::string stream;
  for (size_t i = 0; i < std::size(files); ++i)
    stream += file_named(files[i].type, files[i].name, test_body(files[i].length, static_cast<uint32_t>(i)));
  ASSERT_TRUE(line_.write_all(stream));
  keep_line_busy();

  // The file after the slow one is handed on while the slow one's program
  // still runs: the main loop did not wait for it.
  ASSERT_TRUE(wait_until([&] { return calls().count("AFTER.DAT") == 1 || !running(); })) << output();
  EXPECT_FALSE(calls()["SLOW.DAT"].done);
  write_bytes(at("release"), "");
  // Every program has ended and been reaped; the two failures are logged.
  ASSERT_TRUE(wait_until([&] {
    const std::map<std::string, Call> now = calls();
    size_t done = 0;
    for (const auto& [name, call] : now) done += call.done ? 1 : 0;
    return (done == std::size(files) - 2 && output().find("name=EXIT3.DAT") != std::string::npos &&
            output().find("name=SIGNAL.DAT") != std::string::npos && zombies_of(child_) == 0) ||
           !running();
  })) << output();
  ASSERT_TRUE(running()) << errors();
  ::kill(child_, SIGTERM);
  ASSERT_EQ(wait_exit(), 0) << errors();

  const std::map<std::string, Call> made = calls();
  ASSERT_EQ(made.size(), std::size(files)) << output();
  const std::regex descriptor(" ([0-9]+) -> (.*)$");
  const std::string standard[] = {"/dev/null", fs::canonical(at("output.txt")).string(),
                                  fs::canonical(at("error.txt")).string()};
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    const Call& call = made.at(file.name);
    EXPECT_EQ(call.arguments, (std::vector<std::string>{host(file.stored_as), file.type, "ZIPA", file.name,
                                                        std::to_string(file.length)}));
    EXPECT_TRUE(fs::exists(at(file.stored_as)));
    // Standard input from /dev/null, output and error the receiver's; any
    // other descriptor is the shell's own on its script.
    int descriptors = 0;
    for (const std::string& line : lines_of(call.descriptors)) {
      std::smatch match;
      if (!std::regex_search(line, match, descriptor)) continue;
      ++descriptors;
      const size_t fd = std::stoul(match[1]);
      EXPECT_EQ(match[2], fd < std::size(standard) ? standard[fd] : fs::canonical(at("on-file")).string())
          << "descriptor " << fd;
    }
    EXPECT_GE(descriptors, 3) << call.descriptors;
    // No signal blocked, none of 1-31 ignored (the receiver ignores
    // SIGPIPE, and what started it may have blocked signals); 32 and 33 are
    // the C library's own.
    if (call.done) {
      std::smatch masks;
      ASSERT_TRUE(std::regex_match(call.signals, masks, std::regex("SigBlk:\t([0-9a-f]+)\nSigIgn:\t([0-9a-f]+)\n")))
          << call.signals;
      EXPECT_EQ(std::stoull(masks[1], nullptr, 16), 0u) << call.signals;
      EXPECT_EQ(std::stoull(masks[2], nullptr, 16) & 0x7FFFFFFFu, 0u) << call.signals;
    }
  }

  const std::vector<std::string> lines = service_texts(output());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "on-file program=" + at("on-file")), lines.end()) << output();
  std::vector<std::string> failures;
  for (const std::string& line : lines)
    if (line.rfind("on-file program ", 0) == 0) failures.push_back(line);
  EXPECT_EQ(failures.size(), 2u) << output();
  for (const std::string& expected :
       {"on-file program failed name=EXIT3.DAT path=" + host("FIDO/EXIT3.DAT") + " reason=\"exit status 3\"",
        "on-file program failed name=SIGNAL.DAT path=" + host("FIDO/SIGNAL.DAT") +
            " reason=\"signal 15 (Terminated)\""})
    EXPECT_NE(std::find(failures.begin(), failures.end(), expected), failures.end()) << expected << "\n" << output();
}

// A program that cannot be started costs each file a warning; the files
// still arrive and the run goes on.
TEST_F(OnFileProgram, AProgramThatCannotBeStartedIsAWarning) {
  start_with_program(at("missing"));
  ASSERT_TRUE(line_.write_all(file_named("FIDO", "ONE.DAT", test_body(100, 1)) +
                              file_named("FIDO", "TWO.DAT", test_body(100, 2))));
  keep_line_busy();
  ASSERT_TRUE(wait_until([&] { return output().find("name=TWO.DAT path=") != std::string::npos || !running(); }))
      << output();
  ASSERT_TRUE(running()) << errors();
  ::kill(child_, SIGTERM);
  ASSERT_EQ(wait_exit(), 0) << errors();
  const std::vector<std::string> lines = service_texts(output());
  for (const char* name : {"ONE.DAT", "TWO.DAT"}) {
    const std::string expected = std::string("on-file program not started name=") + name +
                                 " path=" + host(std::string("FIDO/") + name) + " reason=\"No such file or directory\"";
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << "\n" << output();
    EXPECT_TRUE(fs::exists(at(std::string("FIDO/") + name)));
  }
}

// Programs that hang do not pile up: past 16 still running a file is not
// handed on, with a warning; once they end, files are handed on again.
TEST_F(OnFileProgram, HungProgramsAreCappedNotPiledUp) {
  start_with_program(at("on-file"));
  std::string stream;
  std::vector<std::string> names;
  for (uint32_t i = 0; i < 18; ++i) {
    names.push_back("SLOW" + std::to_string(100 + i) + ".DAT");
    stream += file_named("FIDO", names.back().c_str(), test_body(50, i));
  }
  ASSERT_TRUE(line_.write_all(stream));
  keep_line_busy();
  ASSERT_TRUE(wait_until([&] { return fs::exists(at("FIDO/" + names.back())) || !running(); })) << output();
  ASSERT_TRUE(wait_until([&] { return calls().size() >= 16 || !running(); })) << output();
  for (const std::string& name : {names[16], names[17]}) {
    const std::string expected = "on-file program not started name=" + name + " path=" + host("FIDO/" + name) +
                                 " reason=\"16 programs still running\"";
    ASSERT_TRUE(wait_until([&] { return output().find(expected) != std::string::npos; }, std::chrono::seconds(5)))
        << expected << "\n" << output();
  }
  EXPECT_EQ(calls().size(), 16u);

  write_bytes(at("release"), "");
  ASSERT_TRUE(wait_until([&] {
    size_t done = 0;
    for (const auto& [name, call] : calls()) done += call.done ? 1 : 0;
    return (done == 16 && zombies_of(child_) == 0) || !running();
  })) << output();
  ASSERT_TRUE(line_.write_all(file_named("FIDO", "LATER.DAT", test_body(40, 99))));
  ASSERT_TRUE(wait_until([&] { return calls().count("LATER.DAT") == 1 || !running(); })) << output();
  ASSERT_TRUE(running()) << errors();
  ::kill(child_, SIGTERM);
  ASSERT_EQ(wait_exit(), 0) << errors();
}

}  // namespace
