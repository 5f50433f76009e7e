#pragma once
// Starts a program of this project for a test, with its output in files.
#include <sys/types.h>

#include <string>
#include <vector>

struct RunningProgram {
  pid_t pid = -1;
};

// Standard input is /dev/null; standard output and error go to the files.
bool start_program(const std::vector<std::string>& args, const std::string& out_path, const std::string& err_path,
                   RunningProgram& program);
// The exit status, 128 + the signal for a killed program, or -1 when it did
// not end within the time (it is then killed).
int wait_program(RunningProgram& program, int timeout_ms);
std::string read_text_file(const std::string& path);

// Runs a program to its end with its output kept in `scratch_dir` (as
// "<name>.out" and "<name>.err" after the program's file name); status as
// wait_program, -2 when it could not be started.
struct ProgramOutcome {
  int status;
  std::string out, err;
};
ProgramOutcome run_program(const std::vector<std::string>& args, const std::string& scratch_dir,
                           int timeout_ms = 60000);
// Polls until the file holds the text; false after the time.
bool wait_for_text(const std::string& path, const std::string& text, int timeout_ms);
