/*
 * Runs a program under forkpty on an 80 x 25 pseudo-terminal and feeds everything it writes into a
 * libvterm screen. terminal_start comes first. terminal_pump and terminal_wait then drain the
 * master side and reap the child, and terminal_close kills and frees whatever remains.
 */
#include "terminal_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdlib>

bool terminal_start(TerminalProgram& program, const std::vector<std::string>& args, const std::string& directory,
                    const std::vector<std::string>& environment) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = forkpty(&program.master, nullptr, nullptr, &size);
  if (pid < 0) return false;
  if (pid == 0) {
    // Exit codes 126 (chdir failed) and 127 (execv failed) reach the parent as exit_status.
    if (chdir(directory.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm", 1);
    // putenv stores the pointer itself, which works here because the strings live until execv
    // replaces the process.
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    execv(argv[0], argv.data());
    _exit(127);
  }
  program.pid = pid;
  // A non-blocking master lets the read loop in terminal_pump end when the output is drained
  // instead of blocking.
  fcntl(program.master, F_SETFL, fcntl(program.master, F_GETFL) | O_NONBLOCK);
  program.terminal = vterm_new(25, 80);
  vterm_set_utf8(program.terminal, 1);
  program.screen = vterm_obtain_screen(program.terminal);
  vterm_screen_enable_altscreen(program.screen, 1);
  vterm_screen_reset(program.screen, 1);
  return true;
}

static bool reap(TerminalProgram& program, bool block) {
  if (program.pid < 0) return true;
  int status = 0;
  if (waitpid(program.pid, &status, block ? 0 : WNOHANG) != program.pid) return false;
  program.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  program.pid = -1;
  return true;
}

bool terminal_pump(TerminalProgram& program, int wait_ms) {
  if (program.master < 0) return false;
  pollfd p{program.master, POLLIN, 0};
  if (poll(&p, 1, wait_ms) > 0) {
    char buffer[16384];
    while (true) {
      const ssize_t n = read(program.master, buffer, sizeof buffer);
      // Zero (closed) or -1 (nothing more, or an error) ends the drain.
      if (n <= 0) break;
      vterm_input_write(program.terminal, buffer, static_cast<size_t>(n));
    }
  }
  // Returns true while the child still runs; reaping here records its exit status.
  return !reap(program, false);
}

std::string terminal_row(const TerminalProgram& program, int row) {
  std::string text;
  for (int column = 0; column < 80; ++column) {
    VTermScreenCell cell;
    vterm_screen_get_cell(program.screen, VTermPos{row - 1, column}, &cell);
    const uint32_t c = cell.chars[0];
    // Empty cells read as spaces, and the 1-based row is turned into libvterm's 0-based position.
    text += c == 0 ? ' ' : (c < 0x80 ? static_cast<char>(c) : '?');
  }
  return text;
}

void terminal_type(TerminalProgram& program, const std::string& keys) {
  if (program.master >= 0 && write(program.master, keys.data(), keys.size()) < 0) {
    // The program has gone; the caller sees that when it waits for it.
  }
}

int terminal_wait(TerminalProgram& program, int timeout_ms) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The deadline is checked only between pumps of up to 20 ms, so a timeout may run slightly late.
  while (terminal_pump(program, 20)) {
    if (std::chrono::steady_clock::now() > give_up) {
      kill(program.pid, SIGKILL);
      reap(program, true);
      return -1;
    }
  }
  return program.exit_status;
}

void terminal_close(TerminalProgram& program) {
  if (program.pid > 0) {
    kill(program.pid, SIGKILL);
    reap(program, true);
  }
  if (program.master >= 0) close(program.master);
  if (program.terminal != nullptr) vterm_free(program.terminal);
  program.master = -1;
  program.terminal = nullptr;
  program.screen = nullptr;
}
