/*
 * Runs a program on a pseudo-terminal made by forkpty and feeds all it writes into a libvterm
 * screen, so tests can read back text and PC colours cell by cell. A reader thread started by
 * start appends the output to a raw log and to vterm under lock_, and every screen query takes the
 * same mutex. Replies vterm makes to the program's queries, and keys the test types, are written
 * back to the master. SerialPeer is a separate raw pty pair: a program opens its slave path as a
 * serial device, and the test writes from the master with a stall limit.
 */
#include "tests/support/pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include "platform/base/utf8.h"
#include "tests/support/pty_pair.h"

#include <cerrno>
#include <cstring>

namespace {

// The terminal numbers red 1 and blue 4, the PC the other way round.
int pc_colour(const VTermColor& colour) {
  // Only the 16 indexed colours map to a PC colour; default and RGB colours give -1.
  if (!VTERM_COLOR_IS_INDEXED(&colour) || colour.indexed.idx > 15) return -1;
  const int ansi = colour.indexed.idx;
  // Swaps bits 0 and 2 and keeps bits 1 and 3. For example, ANSI 1 (red) becomes 4, and ANSI 12
  // (bright blue) becomes 9.
  return (ansi & 0x0A) | ((ansi & 1) << 2) | ((ansi & 4) >> 2);
}

// Answers the program's queries the way a terminal would.
void answer(const char* bytes, size_t length, void* user) {
  // user is the address of master_, so replies go to the terminal's master descriptor.
  const int fd = *static_cast<int*>(user);
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, length);
    // Stops at the first failed or zero-length write and drops the rest of the bytes.
    if (written <= 0) return;
    bytes += written;
    length -= static_cast<size_t>(written);
  }
}

}  // namespace

PtyTerminal::PtyTerminal() {
  // ROWS and COLUMNS also give the window size that the child sees in start.
  vterm_ = vterm_new(ROWS, COLUMNS);
  vterm_set_utf8(vterm_, 1);
  VTermScreen* screen = vterm_obtain_screen(vterm_);
  vterm_screen_enable_altscreen(screen, 1);  // as xterm: the full screen on its own, then back
  vterm_screen_reset(screen, 1);
}

PtyTerminal::~PtyTerminal() {
  // A zero limit kills and reaps a child that is still running; wait_exit also joins the reader.
  if (child_ > 0 && !reaped_) wait_exit(std::chrono::milliseconds(0));
  // The reader uses master_ and vterm_, so it must end before they are closed and freed below.
  if (reader_.joinable()) reader_.join();
  if (master_ >= 0) ::close(master_);
  vterm_free(vterm_);
}

bool PtyTerminal::start(const std::string& program, const std::string& directory,
                        const std::vector<std::string>& environment, const std::vector<std::string>& arguments) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  winsize size{};
  size.ws_row = ROWS;
  size.ws_col = COLUMNS;
  // The child gets the slave as its terminal, sized like the vterm screen.
  const pid_t child = forkpty(&master_, nullptr, nullptr, &size);
  if (child < 0) return false;
  if (child == 0) {
    // Exit 126 means the directory could not be entered and 127 means exec failed; running()
    // reports both as ordinary exit statuses.
    if (::chdir(directory.c_str()) != 0) _exit(126);
    for (const std::string& setting : environment) {
      // Each entry is split at its first '=', and setenv overwrites any inherited value of the
      // same name.
      const size_t equals = setting.find('=');
      ::setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
    ::execv(program.c_str(), argv.data());
    _exit(127);
  }
  child_ = child;
  // Set only in the parent after the fork, so vterm's replies go to the master.
  vterm_output_set_callback(vterm_, answer, &master_);
  reader_ = std::thread([this] { drain(); });
  return true;
}

void PtyTerminal::drain() {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;  // EIO once the program and its terminal are gone
    // The raw log and vterm are updated together under lock_, so screen queries see them in step.
    std::lock_guard<std::mutex> hold(lock_);
    output_.append(buffer, static_cast<size_t>(got));
    vterm_input_write(vterm_, buffer, static_cast<size_t>(got));
  }
}

// Keys go straight to the master as the program's terminal input and do not pass through vterm.
void PtyTerminal::type(const std::string& bytes) { answer(bytes.data(), bytes.size(), &master_); }

void PtyTerminal::signal(int number) {
  // Sends nothing once the child has been reaped or was never started.
  if (child_ > 0 && !reaped_) ::kill(child_, number);
}

// The caller must hold lock_. Columns and rows are 1-based and are converted to vterm's 0-based
// position. An empty cell reads as a space, and combining characters follow their base character.
std::string PtyTerminal::cell_text_locked(int column, int row) {
  VTermScreenCell cell{};
  vterm_screen_get_cell(vterm_obtain_screen(vterm_), VTermPos{row - 1, column - 1}, &cell);
  if (cell.chars[0] == 0) return " ";
  std::string text;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    append_utf8(text, cell.chars[i]);
  }
  return text;
}

std::string PtyTerminal::row_text(int row) {
  std::lock_guard<std::mutex> hold(lock_);
  std::string text;
  for (int column = 1; column <= COLUMNS; ++column) text += cell_text_locked(column, row);
  return text;
}

std::string PtyTerminal::screen_text() {
  std::string text;
  // Each row takes the lock separately, so the reader may update the screen between rows.
  for (int row = 1; row <= ROWS; ++row) text += row_text(row) + "\n";
  return text;
}

ScreenCell PtyTerminal::cell(int column, int row) {
  std::lock_guard<std::mutex> hold(lock_);
  VTermScreenCell cell{};
  vterm_screen_get_cell(vterm_obtain_screen(vterm_), VTermPos{row - 1, column - 1}, &cell);
  ScreenCell result{cell_text_locked(column, row), pc_colour(cell.fg), pc_colour(cell.bg)};
  // Reverse video is resolved here, so the results are the colours as they are shown.
  if (cell.attrs.reverse) std::swap(result.foreground, result.background);
  // Eight-colour terminals show bright foregrounds as bold.
  if (cell.attrs.bold && result.foreground >= 0 && result.foreground < 8) result.foreground += 8;
  return result;
}

std::string PtyTerminal::output() {
  std::lock_guard<std::mutex> hold(lock_);
  return output_;
}

bool PtyTerminal::wait_for_text(const std::string& text, std::chrono::milliseconds limit) {
  // Matches against the whole screen with rows joined by newlines, so text that wraps onto the
  // next row is not found.
  return wait_until([&] { return screen_text().find(text) != std::string::npos; }, limit);
}

bool PtyTerminal::running() {
  // Once the child is reaped, status_ holds the answer and waitpid is not called again.
  if (child_ <= 0 || reaped_) return false;
  int status = 0;
  const pid_t done = ::waitpid(child_, &status, WNOHANG);
  if (done != child_) return true;
  reaped_ = true;
  // A program ended by a signal reports -1 here, unlike wait_program's 128 plus the signal number.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return false;
}

int PtyTerminal::wait_exit(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // Polls every 20 ms; once the limit passes, the child is killed, reaped and reported as -1.
  while (running()) {
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(child_, SIGKILL);
      int status = 0;
      ::waitpid(child_, &status, 0);
      reaped_ = true;
      status_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The reader returns when reading the master fails after the child is gone, so this join follows
  // the exit.
  if (reader_.joinable()) reader_.join();
  return status_;
}

SerialPeer::SerialPeer() {
  // Raw from the start: no echo back to the sender, no line editing, even
  // before the program has opened and set up its end.
  PtyPair pair;
  // Holding the slave open keeps the raw mode when the program closes and reopens its end, and a
  // nonblocking master lets write_all poll before each write.
  if (!pty_pair_open(pair, {.raw = true, .keep_slave_open = true, .nonblocking_master = true})) return;
  master_ = pair.master;
  slave_ = pair.slave;
  device_ = pair.slave_path;
}

SerialPeer::~SerialPeer() {
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

bool SerialPeer::write_all(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A line held back for a whole minute means the program stopped reading.
    int waited_ms = 0;
    for (;;) {
      // A set stopped_ ends the wait within one 100 ms poll.
      if (stopped_) return false;
      pollfd ready{master_, POLLOUT, 0};
      if (::poll(&ready, 1, 100) > 0) break;
      waited_ms += 100;
      // After 600 polls of 100 ms with no room, one minute in all, the write counts as stalled;
      // the count restarts for each chunk written.
      if (waited_ms >= 60000) return false;
    }
    const ssize_t written = ::write(master_, bytes.data() + done, bytes.size() - done);
    // EINTR or EAGAIN sends the loop back to poll again without counting as a failure.
    if (written < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

bool SerialPeer::write_paced(const std::string& bytes, double bytes_per_second) {
  constexpr size_t SLICE = 256;
  const auto start = std::chrono::steady_clock::now();
  // Slice k is due at start plus k times 256 divided by bytes_per_second. At 1024 bytes per
  // second, the slice at offset 512 goes out 0.5 s after start, so lateness does not accumulate.
  for (size_t done = 0; done < bytes.size(); done += SLICE) {
    const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(done / bytes_per_second));
    std::this_thread::sleep_until(due);
    if (stopped_) return false;
    // The last slice may be shorter, since substr stops at the end of bytes.
    if (!write_all(bytes.substr(done, SLICE))) return false;
  }
  return true;
}
