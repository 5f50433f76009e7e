// The real Quarnel program under what an attacker or an unlucky operator
// brings: hostile keyboard input, a log reader that goes away, host lines
// that are not what they were, a crash mid-delivery, a full disk, broadcast
// names chosen to forge log lines or replace the receiver's own files.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <termios.h>

#include <fstream>
#include <memory>

#include "headless_quarnel.h"
#include "tests/support/pty_pair.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using QuarnelUnderAttack = HeadlessQuarnel;

// One keyboard read of 256 bytes ending in an escape sequence's first 64
// bytes (Esc, '[' and 62 parameter bytes): the decoder must stay inside the
// reader's buffer. A sanitizer build shows any read past it.
TEST_F(QuarnelUnderAttack, KeyboardReadEndingInALongSequenceIsHarmless) {
  start_running();
  const std::string keys = std::string(192, 'x') + "\x1b[" + std::string(62, '1');
  ASSERT_EQ(keys.size(), 256u);
  ASSERT_TRUE(type(keys));
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(running()) << errors();
  ASSERT_TRUE(type("\x1b"));  // Esc ends the run in order
  EXPECT_EQ(wait_exit(), 0) << errors();
  EXPECT_NE(output().find("Quarnel Terminated Properly"), std::string::npos) << output();
}

// A service log read through a pipe whose reader goes away (`Quarnel | head
// -1`, a log collector restarting): the lines are lost, the run is not. Every
// later broadcast is filed and logged, and the run still ends in order.
TEST_F(QuarnelUnderAttack, ServiceLogReaderGoingAwayCostsLinesNotTheRun) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  write_settings();
  QuarnelStart how;
  how.output_fd = pipe_ends[1];
  start(how);
  ::close(pipe_ends[1]);
  ::fcntl(pipe_ends[0], F_SETFL, O_NONBLOCK);
  std::string first_lines;
  ASSERT_TRUE(wait_running([&] {
    char bytes[4096];
    for (ssize_t got; (got = ::read(pipe_ends[0], bytes, sizeof bytes)) > 0;)
      first_lines.append(bytes, static_cast<size_t>(got));
    return first_lines;
  })) << errors();
  ::close(pipe_ends[0]);  // the reader goes away

  const std::string first = test_body(3000, 21);
  const std::string second = test_body(5000, 22);
  ASSERT_TRUE(line_.write_all(framed_file("NEWS", "ZIPA", "FIRST.GZ", first)));
  keep_line_busy();
  ASSERT_TRUE(wait_until([&] { return fs::exists(at("NEWS/NEWS0000.GZ")) || !running(); }));
  ASSERT_TRUE(line_.write_all(framed_file("NEWS", "ZIPA", "SECOND.GZ", second)));
  ASSERT_TRUE(wait_until([&] { return fs::exists(at("NEWS/NEWS0001.GZ")) || !running(); }));
  ASSERT_TRUE(running()) << "ended by " << wait_exit(0ms);
  ::kill(child_, SIGTERM);
  EXPECT_EQ(wait_exit(), 0);

  EXPECT_EQ(read_bytes(at("NEWS/NEWS0000.GZ")), first);
  EXPECT_EQ(read_bytes(at("NEWS/NEWS0001.GZ")), second);
  const std::vector<std::string> lines = lines_of(statistics());
  ASSERT_EQ(lines.size(), 4u) << statistics();
  EXPECT_NE(lines[1].find("FIRST.GZ"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("SECOND.GZ"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("Quarnel Terminated"), std::string::npos) << lines[3];
  // The loss is said once, however many lines it cost.
  const std::string said = errors();
  const size_t at_first = said.find("standard output cannot be written");
  ASSERT_NE(at_first, std::string::npos) << said;
  EXPECT_EQ(said.find("standard output cannot be written", at_first + 1), std::string::npos) << said;
}

// A termination signal only asks for the orderly end, also when it comes
// while the end is under way: here inside the one-second pause that a
// statistics file that cannot be opened costs the closing line.
TEST_F(QuarnelUnderAttack, FurtherTerminationSignalsDuringTheEndOnlyRepeatTheRequest) {
  set(comm_.stats_dir, "C:\\NOWHERE");
  start_running();
  ::kill(child_, SIGTERM);
  std::this_thread::sleep_for(300ms);
  ::kill(child_, SIGTERM);
  std::this_thread::sleep_for(100ms);
  ::kill(child_, SIGINT);
  ::kill(child_, SIGHUP);
  EXPECT_EQ(wait_exit(), 0) << errors();
  EXPECT_EQ(service_texts(output()).back(), "Quarnel Terminated Properly") << output();
}

// A replay source that is not a capture file is refused like any host line
// that cannot be opened: the reason on standard error, then the driver's
// "Bad or missing UART." and exit status 1.
TEST_F(QuarnelUnderAttack, ReplayOfWhatIsNoFileIsRefusedAtStart) {
  write_settings();
  for (const std::string& source : {root_.string(), std::string("/dev/zero")}) {
    SCOPED_TRACE(source);
    fs::remove(at("output.txt"));
    fs::remove(at("error.txt"));
    QuarnelStart how;
    how.com1 = "replay:" + source;
    start(how);
    EXPECT_EQ(wait_exit(), 1) << errors();
    EXPECT_NE(errors().find("COM1 (replay:" + source + "): not a regular file"), std::string::npos)
        << errors();
    EXPECT_NE(output().find("Bad or missing UART."), std::string::npos) << output();
  }
}

// Resident memory of a running program, in kB.
long resident_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A capture is played as it is read: its size costs no memory, and files
// that cross the pieces it is read in arrive whole.
TEST_F(QuarnelUnderAttack, ReplayStreamsTheCapture) {
  const std::string body = test_body(9000, 31);
  std::string capture(11520, '\0');  // about a second at 115,200 baud: start-up is over
  for (int i = 0; i < 3; ++i) capture += framed_file("NEWS", "ZIPA", "REPLAYED.GZ", body);
  capture += std::string(2048, '\0');
  write_bytes(at("capture.bin"), capture);
  // Then a large capture of nothing but noise, sparse on disk.
  fs::resize_file(at("capture.bin"), 512ull << 20);
  write_settings();
  QuarnelStart how;
  how.com1 = "replay:" + at("capture.bin");
  start(how);
  ASSERT_TRUE(wait_until([&] { return fs::exists(at("NEWS/NEWS0002.GZ")) || !running(); }))
      << output() << errors();
  for (const char* name : {"NEWS/NEWS0000.GZ", "NEWS/NEWS0001.GZ", "NEWS/NEWS0002.GZ"})
    EXPECT_EQ(read_bytes(at(name)), body) << name;
  const long resident = resident_kb(child_);
  EXPECT_GT(resident, 0);
  EXPECT_LT(resident, 128 * 1024) << "the capture was read whole";
  ::kill(child_, SIGTERM);
  EXPECT_EQ(wait_exit(), 0) << errors();
}

// A small tmpfs over `directory`, in a mount namespace of this test process
// alone (the program started next shares it). Root needs only the namespace;
// another user gets one through a user namespace. Empty on success, else why
// it could not be had.
std::string mount_private_tmpfs(const std::string& directory, const char* size) {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (uid == 0) {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
  } else {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("private mounts: ") + std::strerror(errno);
  const std::string options = std::string("size=") + size;
  if (::mount("tmpfs", directory.c_str(), "tmpfs", 0, options.c_str()) != 0)
    return std::string("mount tmpfs: ") + std::strerror(errno);
  return "";
}

// Writes until the file system has no room left.
void fill_up(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const std::string block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
}

// The log directory on a full tmpfs, the statistics file with 20 bytes left
// in its last page: every line of the run fails part way or at once. Each
// log file stays as it was (no torn line, no empty failed-files list); the
// run goes on, shows why, and files what it receives.
TEST_F(QuarnelUnderAttack, FullDiskLeavesTheLogsWholeAndTheRunGoingOn) {
  const std::string why = mount_private_tmpfs(at("LOGS"), "64k");
  if (!why.empty()) GTEST_SKIP() << "no tmpfs of our own to fill (" << why << ")";
  struct Unmount {
    std::string directory;
    ~Unmount() { ::umount2(directory.c_str(), MNT_DETACH); }
  } unmount{at("LOGS")};
  const std::string before = std::string(4074, 's') + "\r\n";
  write_bytes(at("LOGS/quarnel.sta"), before);
  fill_up(at("LOGS/filler"));
  start_running();
  const std::string body = test_body(4000, 41);
  ASSERT_TRUE(line_.write_all(broadcast_record("NEWS", "ZIPA", "BROKEN.GZ", 100, "TOP") +
                              test_body(100, 42) + broadcast_record("NEWS", "ZIPA", "OTHER.GZ", 100, "BOT") +
                              framed_file("NEWS", "ZIPA", "KEPT.GZ", body)));
  keep_line_busy();
  ASSERT_TRUE(wait_until([&] { return fs::exists(at("NEWS/NEWS0000.GZ")) || !running(); }));
  ::kill(child_, SIGTERM);
  EXPECT_EQ(wait_exit(), 0) << errors();
  EXPECT_EQ(read_bytes(at("NEWS/NEWS0000.GZ")), body);
  EXPECT_TRUE(statistics() == before) << "torn: " << statistics().substr(before.size() - 2);
  EXPECT_FALSE(fs::exists(at("LOGS/ferrors.dat")));
  EXPECT_NE(output().find("Cannot open log file."), std::string::npos) << output();
  EXPECT_NE(output().find("Cannot open FERRORS.DAT file."), std::string::npos) << output();
}

// Control characters in a broadcast's name and code never reach the log
// files raw: a line feed there would let the broadcast write lines of its own.
TEST_F(QuarnelUnderAttack, BroadcastNamesCannotForgeLogLines) {
  start_running();
  const std::string forged_written = "X\n00:00:00 NEWS";
  const std::string forged_aborted = "Y\r\n00:00 FAKE\x7f";
  ASSERT_TRUE(line_.write_all(
      file_named("NEWS", forged_written, test_body(300, 51)) +
      record_named("NEWS", forged_aborted, 100, "TOP") + test_body(100, 52) +
      record_named("NEWS", "OTHER", 100, "BOT")));
  keep_line_busy();
  ASSERT_TRUE(wait_until([&] { return fs::exists(at("LOGS/ferrors.dat")) || !running(); }));
  ::kill(child_, SIGTERM);
  EXPECT_EQ(wait_exit(), 0) << errors();
  const std::vector<std::string> lines = lines_of(statistics());
  ASSERT_EQ(lines.size(), 4u) << statistics();
  EXPECT_NE(lines[1].find(" NEWS ZIPA X_00:00:00 NEWS 000300\r"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(" NEWS ZIPA Y__00:00 FAKE_ 000100 (Aborted) "), std::string::npos) << lines[2];
  const std::vector<std::string> failed = lines_of(failed_files());
  ASSERT_EQ(failed.size(), 1u) << failed_files();
  EXPECT_EQ(failed[0], lines[2]);
}

// A type that keeps the broadcast's name, pointed at the directory of the
// settings or of the logs: a broadcast named after one of the receiver's own
// files is stored under '_' and that name, and the receiver's file is left
// alone, existing or yet to be made.
TEST_F(QuarnelUnderAttack, BroadcastsNeverReplaceTheReceiversOwnFiles) {
  set_type(2, "OWNS", "XXX", "C:\\");
  set_type(3, "OWNL", "XXX", "C:\\LOGS");
  start_running();
  const std::string comm_before = read_bytes(at("Comm.DAT"));
  const std::string types_before = read_bytes(at("filedat.DAT"));
  const struct {
    const char* type;
    const char* name;
    const char* stored_as;
  } attacks[] = {
      {"OWNS", "Comm.DAT", "_Comm.DAT"},
      {"OWNS", "FILEDAT.dat", "_FILEDAT.dat"},
      {"OWNS", "QUARNEL.prom", "_QUARNEL.prom"},
      {"OWNL", "QUARNEL.STA", "LOGS/_QUARNEL.STA"},
      {"OWNL", "ferrors.dat", "LOGS/_ferrors.dat"},
  };
  std::string stream;
  for (size_t i = 0; i < std::size(attacks); ++i)
    stream += file_named(attacks[i].type, attacks[i].name, test_body(200 + i, 60 + static_cast<uint32_t>(i)));
  stream += record_named("NEWS", "LOST.GZ", 100, "TOP") + test_body(100, 70) + record_named("NEWS", "X", 100, "BOT");
  ASSERT_TRUE(line_.write_all(stream));
  keep_line_busy();
  ASSERT_TRUE(wait_until([&] { return fs::exists(at("LOGS/ferrors.dat")) || !running(); })) << output();
  ::kill(child_, SIGTERM);
  EXPECT_EQ(wait_exit(), 0) << errors();

  for (size_t i = 0; i < std::size(attacks); ++i)
    EXPECT_EQ(read_bytes(at(attacks[i].stored_as)), test_body(200 + i, 60 + static_cast<uint32_t>(i)))
        << attacks[i].stored_as;
  EXPECT_TRUE(read_bytes(at("Comm.DAT")) == comm_before);
  EXPECT_TRUE(read_bytes(at("filedat.DAT")) == types_before);
  const std::vector<std::string> lines = lines_of(statistics());
  ASSERT_EQ(lines.size(), 2 + std::size(attacks) + 1) << statistics();
  const std::string& aborted = lines[1 + std::size(attacks)];
  EXPECT_NE(aborted.find("LOST.GZ"), std::string::npos) << aborted;
  EXPECT_EQ(lines_of(failed_files()), std::vector<std::string>{aborted});
  EXPECT_NE(output().find("File name ferrors.dat is the receiver's own: stored as _ferrors.dat"),
            std::string::npos)
      << output();
}

// A run killed in the middle of a delivery leaves the body's temporary file
// beside its final name. The next start removes such files from the
// accepted types' directories, says how many, and touches nothing else.
TEST_F(QuarnelUnderAttack, RestartAfterAKillRemovesTheTemporariesItLeft) {
  start_running();
  ASSERT_TRUE(line_.write_all(framed_file("NEWS", "ZIPA", "FIRST.GZ", test_body(1000, 80))));
  keep_line_busy();
  ASSERT_TRUE(wait_until([&] { return fs::exists(at("NEWS/NEWS0000.GZ")) || !running(); }));
  ::kill(child_, SIGKILL);
  EXPECT_EQ(wait_exit(), -SIGKILL);
  stop_filler();
  // What a kill inside two deliveries leaves (a body cut short), and what
  // only looks like it.
  const std::string left_by_kill[] = {"NEWS/.quarnel-NEWS0001.GZ.tmp", "FIDO/.quarnel-FILENAME.end.tmp"};
  for (const std::string& name : left_by_kill) write_bytes(at(name), test_body(258000, 81));
  const std::string kept[] = {"NEWS/.quarnel-notes", "NEWS/keep.tmp", "NEWS/.quarnel-.tmp",
                              "LOGS/.quarnel-LOGS.tmp", "NEWS/NEWS0000.GZ"};
  for (const std::string& name : kept)
    if (!fs::exists(at(name))) write_bytes(at(name), "kept");
  fs::create_directory(at("FIDO/.quarnel-DIR.tmp"));

  fs::remove(at("output.txt"));
  start(QuarnelStart{});
  ASSERT_TRUE(wait_running()) << output() << errors();
  EXPECT_NE(output().find("Removed 2 temporary files left by an interrupted run"), std::string::npos)
      << output();
  for (const std::string& name : left_by_kill) EXPECT_FALSE(fs::exists(at(name))) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(at(name))) << name;
  EXPECT_TRUE(fs::is_directory(at("FIDO/.quarnel-DIR.tmp")));
  const std::string body = test_body(2000, 82);
  ASSERT_TRUE(line_.write_all(framed_file("NEWS", "ZIPA", "AFTER.GZ", body)));
  keep_line_busy();
  ASSERT_TRUE(wait_until([&] { return fs::exists(at("NEWS/NEWS0000.GZ")) && read_bytes(at("NEWS/NEWS0000.GZ")) == body; }));
  ::kill(child_, SIGTERM);
  EXPECT_EQ(wait_exit(), 0) << errors();
}

// COM1 named by a pty's own path. When its far end closes, the kernel hands
// the number to the next pty opened: someone else's terminal, which the
// receiver must not take (set raw, lock, file what is typed into it).
TEST_F(QuarnelUnderAttack, AClosedPtyIsNotReopenedWhenItsNumberComesBack) {
  auto first = std::make_unique<Pty>();
  ASSERT_FALSE(first->slave.empty());
  const std::string number = first->slave;
  write_settings();
  QuarnelStart how;
  how.com1 = number;
  start(how);
  const std::string unwanted = framed_file("TEST", "ZIPA", "UNWANTED.TXT", test_body(10, 12));
  ASSERT_TRUE(wait_until([&] {
    first->write_all(unwanted + std::string(64, '\0'));
    return output().find("Unknown") != std::string::npos || !running();
  })) << errors();
  first->close_master();  // the far end goes away

  // The next terminal opened gets the number back, as a login would. The
  // kernel hands out the lowest free number, so a test running beside this
  // one may hold it for the length of its own run: the bound is generous.
  std::unique_ptr<Pty> other;
  ASSERT_TRUE(wait_until([&] {
    auto candidate = std::make_unique<Pty>();
    if (candidate->slave != number) return false;
    other = std::move(candidate);
    return true;
  }, 60s)) << "the pty number never came back";
  const int terminal = ::open(number.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  termios mode{};
  ASSERT_EQ(::tcgetattr(terminal, &mode), 0);
  mode.c_lflag |= ICANON | ECHO;
  ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &mode), 0);
  std::this_thread::sleep_for(3s);  // well past the reopen back-off
  const std::string typed = test_body(500, 90);
  ASSERT_TRUE(other->write_all(framed_file("NEWS", "ZIPA", "TYPED.GZ", typed) + std::string(200, '\0')));
  std::this_thread::sleep_for(1s);

  ASSERT_EQ(::tcgetattr(terminal, &mode), 0);
  EXPECT_TRUE(mode.c_lflag & ICANON) << "the terminal was set raw";
  EXPECT_TRUE(mode.c_lflag & ECHO);
  EXPECT_EQ(::flock(terminal, LOCK_EX | LOCK_NB), 0) << "the terminal was locked";
  EXPECT_FALSE(fs::exists(at("NEWS/NEWS0000.GZ"))) << "typed bytes were filed as a broadcast";
  ::close(terminal);
  const std::string said = errors();
  const size_t refusal = said.find(number + ": the pseudo-terminal was closed");
  EXPECT_NE(refusal, std::string::npos) << said;
  EXPECT_EQ(said.find(number + ": the pseudo-terminal", refusal + 1), std::string::npos) << "said once: " << said;
  ASSERT_TRUE(running());
  ::kill(child_, SIGTERM);
  EXPECT_EQ(wait_exit(), 0) << errors();
}

}  // namespace
