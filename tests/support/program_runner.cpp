/*
 * Runs test programs as child processes with posix_spawn, sending their standard output and error
 * to files and polling for their end with a timeout. run_program chains start_program,
 * wait_program and read_text_file. wait_for_text lets a test watch the output file of a program
 * that is still running.
 */
#include "tests/support/program_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/file_bytes.h"

// The test process's own environment is passed to each spawned child.
extern char** environ;

bool start_program(const std::vector<std::string>& args, const std::string& out_path, const std::string& err_path,
                   RunningProgram& program) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors 0, 1 and 2 are set up in the child before exec, and the output files are truncated
  // on each run.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  // argv points into args, so args must outlive the spawn call. argv[0] is also the path spawned,
  // with no PATH search.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int result = posix_spawn(&program.pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return result == 0;
}

int wait_program(RunningProgram& program, int timeout_ms) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  while (true) {
    // Polls with WNOHANG every 10 ms, so the deadline is checked between polls.
    const pid_t done = waitpid(program.pid, &status, WNOHANG);
    if (done == program.pid) break;
    if (std::chrono::steady_clock::now() > give_up) {
      kill(program.pid, SIGKILL);
      // Reaps the killed child so that no zombie is left behind.
      waitpid(program.pid, &status, 0);
      program.pid = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  program.pid = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A program ended by a signal reports 128 plus the signal number; for example, SIGKILL gives
  // 137.
  return 128 + WTERMSIG(status);
}

std::string read_text_file(const std::string& path) { return read_file_bytes(path); }

ProgramOutcome run_program(const std::vector<std::string>& args, const std::string& scratch_dir, int timeout_ms) {
  const std::string& program = args.front();
  // The output files are named after the program's file name, so /bin/prog with scratch /tmp gives
  // /tmp/prog.out and /tmp/prog.err. With no '/', rfind's npos plus 1 wraps to 0 and the whole
  // name is used.
  const std::string base = scratch_dir + "/" + program.substr(program.rfind('/') + 1);
  RunningProgram running;
  if (!start_program(args, base + ".out", base + ".err", running)) return {-2, "", ""};
  const int status = wait_program(running, timeout_ms);
  return {status, read_text_file(base + ".out"), read_text_file(base + ".err")};
}

bool wait_for_text(const std::string& path, const std::string& text, int timeout_ms) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < give_up) {
    // Rereads the whole file on each 20 ms pass, so text written in several pieces is still found.
    if (read_text_file(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}
