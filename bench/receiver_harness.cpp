/*
 * Builds broadcasts in memory, starts the programs under measurement as child processes on
 * pseudo-terminal lines, and reads their processor time and wake-ups from /proc. Each start
 * function makes a scratch directory, opens a fresh line pty, forks and execs the program with the
 * line's slave path, given through QUARNEL_COM1 or as an argument. stop undoes all of it: SIGTERM,
 * wait, close the ptys, remove the directory. time_to_status_screen does its own start and
 * teardown, so it can time the screen output from the fork onwards.
 */
#include "bench/receiver_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "settings/settings.h"

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The %-N.N conversions pad or cut every field to a fixed width (type 4, name 16, kind 3, length 8
// zero-padded digits), so each record has the same length whatever is passed in.
std::string record(const char* type, const char* name, long length, const char* kind) {
  char fields[64];
  std::snprintf(fields, sizeof fields, "%-4.4s,ZIPA,%-16.16s,%08ld,%-3.3s.", type, name, length, kind);
  return std::string("\x01########PAGESAT,") + fields;
}

// TMPDIR is used only when set and not empty. kind appears in the directory name, and NEWS is made
// inside it because every reader stores there.
bool make_directory(Reader& reader, const char* kind) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quarnel-bench-" + kind + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return false;
  reader.directory = pattern;
  fs::create_directory(reader.directory / "NEWS");
  return true;
}

// The settings calls take no path, so the scratch directory is made current while they run and the
// previous one is restored afterwards. The defaults are written first and then overwritten with
// the changed values.
void write_settings(const Reader& reader, const char* baud_rate, const char* system_type) {
  const fs::path previous = fs::current_path();
  fs::current_path(reader.directory);
  CommSettings comm = default_comm_settings();
  std::strcpy(comm.baud_rate, baud_rate);
  if (system_type != nullptr) std::strcpy(comm.system_type, system_type);
  std::strcpy(comm.stats_dir, "C:\\");
  std::strcpy(comm.failed_list_dir, "C:\\");
  FileTypeTable types{};
  std::strcpy(types.entry[0].file_type, "NEWS");
  std::strcpy(types.entry[0].suffix, "GZ");
  std::strcpy(types.entry[0].path, "C:\\NEWS");
  write_default_comm_settings();
  save_comm_settings(comm);
  write_default_file_types();
  save_file_types(types);
  fs::current_path(previous);
}

// Returns the number after the first line that starts with name, or 0 when no line does or the
// file cannot be read.
uint64_t field_of(const fs::path& status, const char* name) {
  std::ifstream in(status);
  std::string line;
  const size_t length = std::strlen(name);
  while (std::getline(in, line)) {
    if (line.compare(0, length, name) == 0) return std::stoull(line.substr(length));
  }
  return 0;
}

fs::path beside_this_program() { return fs::canonical("/proc/self/exe").parent_path(); }

}  // namespace

// A linear congruential step per byte, keeping the top eight bits of the state, so the same seed
// always gives the same body.
std::string framed(const char* type, const char* name, size_t size, uint32_t seed) {
  std::string body(size, '\0');
  for (char& byte : body) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<char>(seed >> 24);
  }
  return record(type, name, static_cast<long>(size), "TOP") + body + record(type, name, static_cast<long>(size), "BOT");
}

PtyPair open_pty() {
  PtyPair pty;
  pty_pair_open(pty, {.raw = true, .keep_slave_open = true, .nonblocking_master = true});
  return pty;
}

// poll waits up to ten seconds for room. EINTR and EAGAIN retry the write; any other failure, or a
// timeout, returns silently, so the reader simply receives fewer bytes.
void write_all(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    pollfd ready{fd, POLLOUT, 0};
    if (poll(&ready, 1, 10000) <= 0) return;
    const ssize_t done = write(fd, bytes, size);
    if (done < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (done <= 0) return;
    bytes += done;
    size -= static_cast<size_t>(done);
  }
}

// The first field of schedstat is the time spent running, in nanoseconds.
double cpu_seconds(const std::string& which) {
  std::ifstream in("/proc/" + which + "/schedstat");
  unsigned long long running_ns = 0;
  in >> running_ns;
  return static_cast<double>(running_ns) / 1e9;
}

// The scheduler's own counts: exact even for the short wake-ups of an idle
// program (the tick-sampled times of /proc/PID/stat are not).
Usage usage_of(pid_t pid) {
  Usage usage;
  std::error_code error;
  // The error_code overload makes a process that is already gone yield no tasks and a zero Usage
  // instead of throwing.
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    usage.cpu_seconds += cpu_seconds(std::to_string(pid) + "/task/" + task.path().filename().string());
    usage.wakeups += field_of(task.path() / "status", "voluntary_ctxt_switches:");
  }
  return usage;
}

// Taken by value, so sorting leaves the caller's vector alone. The index is share times the count,
// rounded down and clamped. For 10 values, 0.5 picks index 5 and 1.0 picks index 10, clamped to 9.
double percentile(std::vector<double> values, double share) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())));
  return values[at];
}

double cat_bytes_per_second(const std::string& stream) {
  PtyPair pty = open_pty();
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return 0;
  const pid_t cat = fork();
  // The child reads the pty slave and writes into the pipe; the parent closes its copy of the
  // write end so that reading can see end-of-file.
  if (cat == 0) {
    dup2(pty.slave, 0);
    dup2(pipe_fds[1], 1);
    close(pipe_fds[0]);
    execlp("cat", "cat", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fds[1]);
  const auto start = Clock::now();
  std::thread writer([&] { write_all(pty.master, stream.data(), stream.size()); });
  size_t got = 0;
  char buffer[65536];
  while (got < stream.size()) {
    const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  // The timing covers the writer's start until every byte is counted or the pipe ends, and a short
  // count still yields a rate.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  writer.join();
  // The bench keeps the slave open, so cat never sees a hang-up and has to be ended with a signal.
  kill(cat, SIGTERM);
  waitpid(cat, nullptr, 0);
  close(pipe_fds[0]);
  pty_pair_close(pty);
  return static_cast<double>(got) / seconds;
}

bool start_quarnel(Reader& reader, const std::string& program, Screen screen, const char* baud_rate,
                   const char* system_type) {
  if (!make_directory(reader, "quarnel")) return false;
  write_settings(reader, baud_rate, system_type);
  reader.line = open_pty();
  // The screen pty is not raw and is sized 80 x 25, and a thread reads its master and throws the
  // bytes away, so the receiver's output never fills the pty and stalls it.
  if (screen == Screen::TERMINAL) {
    pty_pair_open(reader.screen, {.raw = false, .keep_slave_open = true, .nonblocking_master = false});
    const winsize size{25, 80, 0, 0};
    ioctl(reader.screen.master, TIOCSWINSZ, &size);
    const int master = reader.screen.master;
    reader.drain = std::thread([master] {
      char discard[65536];
      while (read(master, discard, sizeof discard) > 0) {
      }
    });
  }
  reader.pid = fork();
  if (reader.pid == 0) {
    // Exit 126 means the directory could not be entered, 127 that exec failed. Standard error
    // always goes to /dev/null.
    if (chdir(reader.directory.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_RDWR);
    const int terminal = screen == Screen::TERMINAL ? reader.screen.slave : null;
    dup2(terminal, 0);
    dup2(terminal, 1);
    dup2(null, 2);
    setenv("TERM", "xterm-256color", 1);
    setenv("QUARNEL_COM1", reader.line.slave_path.c_str(), 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Running once its first statistics line is written.
  const auto give_up = Clock::now() + std::chrono::seconds(20);
  // Polled every 20 ms for up to 20 s. On a timeout the child is left running, so the caller still
  // has to call stop.
  while (!fs::exists(reader.directory / "quarnel.sta")) {
    if (Clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Returns as soon as the fork succeeds, without waiting for the reader to open the line.
bool start_native_reader(Reader& reader, const std::string& program) {
  if (!make_directory(reader, "native")) return false;
  reader.line = open_pty();
  reader.pid = fork();
  if (reader.pid == 0) {
    execl(program.c_str(), program.c_str(), reader.line.slave_path.c_str(), (reader.directory / "NEWS").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return reader.pid > 0;
}

bool start_cat(Reader& reader) {
  if (!make_directory(reader, "cat")) return false;
  reader.line = open_pty();
  reader.pid = fork();
  if (reader.pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    const int line = open(reader.line.slave_path.c_str(), O_RDONLY | O_NOCTTY);
    dup2(line, 0);
    dup2(null, 1);
    execlp("cat", "cat", static_cast<char*>(nullptr));
    _exit(127);
  }
  return reader.pid > 0;
}

void stop(Reader& reader) {
  kill(reader.pid, SIGTERM);
  int status = 0;
  waitpid(reader.pid, &status, 0);
  pty_pair_close(reader.line);
  if (reader.drain.joinable()) {
    close(reader.screen.slave);  // the last slave gone, the drain's read ends
    reader.screen.slave = -1;
    reader.drain.join();
    pty_pair_close(reader.screen);
  }
  fs::remove_all(reader.directory);
}

// Names starting with '.' are skipped, so the native reader's .nativeN.tmp temporaries are not
// counted before they are renamed.
size_t files_delivered(const Reader& reader) {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(reader.directory / "NEWS")) {
    if (entry.path().filename().string()[0] != '.') ++count;
  }
  return count;
}

// Quarnel is looked for in a receiver directory beside this program's own directory, the native
// reader in the same directory.
std::string quarnel_program() { return (beside_this_program().parent_path() / "receiver" / "Quarnel").string(); }
std::string native_reader_program() { return (beside_this_program() / "native_reader").string(); }

}  // namespace bench

namespace bench {

StartTime time_to_status_screen(const std::string& program) {
  StartTime time;
  Reader reader;
  if (!make_directory(reader, "start")) return time;
  write_settings(reader, "115200", nullptr);
  reader.line = open_pty();
  pty_pair_open(reader.screen, {.raw = false, .keep_slave_open = true, .nonblocking_master = false});
  const winsize size{25, 80, 0, 0};
  ioctl(reader.screen.master, TIOCSWINSZ, &size);
  // The clock starts before the fork, so exec and program start-up are part of the wall time.
  const auto start = Clock::now();
  reader.pid = fork();
  if (reader.pid == 0) {
    if (chdir(reader.directory.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_RDWR);
    dup2(reader.screen.slave, 0);
    dup2(reader.screen.slave, 1);
    dup2(null, 2);
    setenv("TERM", "xterm-256color", 1);
    setenv("QUARNEL_COM1", reader.line.slave_path.c_str(), 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The banner's date closes the bottom row, the last one drawn.
  constexpr char LAST_TEXT[] = "May 22, 1995";
  std::string shown;
  while (time.wall_seconds < 0) {
    pollfd ready{reader.screen.master, POLLIN, 0};
    // Five seconds with no output, or a failed read, ends the wait and leaves both times at -1.
    if (poll(&ready, 1, 5000) <= 0) break;
    char bytes[4096];
    const ssize_t got = read(reader.screen.master, bytes, sizeof bytes);
    if (got <= 0) break;
    shown.append(bytes, static_cast<size_t>(got));
    // All output is kept, so the text is found even when it arrives split across two reads.
    if (shown.find(LAST_TEXT) == std::string::npos) continue;
    time.wall_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Processor time is read at the moment the text arrives, while the child is still alive.
    time.cpu_seconds = usage_of(reader.pid).cpu_seconds;
  }
  kill(reader.pid, SIGTERM);
  // Drained until the exit, so that its last writes never block it.
  for (;;) {
    pollfd ready{reader.screen.master, POLLIN, 0};
    if (poll(&ready, 1, 200) <= 0) break;
    char bytes[4096];
    if (read(reader.screen.master, bytes, sizeof bytes) <= 0) break;
  }
  waitpid(reader.pid, nullptr, 0);
  pty_pair_close(reader.screen);
  pty_pair_close(reader.line);
  fs::remove_all(reader.directory);
  return time;
}

}  // namespace bench
