#pragma once
// A program of this project run full screen on a pseudo-terminal of 80 x 25,
// its output kept in a terminal emulator so that a test can read the screen.
#include <sys/types.h>

#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;

struct TerminalProgram {
  pid_t pid = -1;
  int master = -1;
  VTerm* terminal = nullptr;
  VTermScreen* screen = nullptr;
  int exit_status = -1;  // once it has ended: the status, or 128 + signal
};

// Starts the program in `directory` with the extra environment entries
// ("NAME=value") and TERM=xterm.
bool terminal_start(TerminalProgram& program, const std::vector<std::string>& args, const std::string& directory,
                    const std::vector<std::string>& environment);
// Takes what the program has written so far into the screen, waiting up to
// `wait_ms` for the first byte. False once the program has ended.
bool terminal_pump(TerminalProgram& program, int wait_ms);
// The text of a row (1 to 25), columns 1 to 80; a character outside ASCII reads '?'.
std::string terminal_row(const TerminalProgram& program, int row);
// Sends bytes as if typed.
void terminal_type(TerminalProgram& program, const std::string& keys);
// Pumps until the program ends; kills it after the time. The exit status, or -1.
int terminal_wait(TerminalProgram& program, int timeout_ms);
void terminal_close(TerminalProgram& program);
