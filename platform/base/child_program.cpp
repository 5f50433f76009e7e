/*
 * Starts a child with posix_spawn from prepared file actions and spawn attributes, then polls for
 * its end with a non-blocking waitpid. The two calls share only the pid the caller keeps, and the
 * poll must be repeated until it returns true, which reaps the child.
 */
#include "platform/base/child_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

constexpr char NOWHERE[] = "/dev/null";

}  // namespace

pid_t child_program_start(const std::vector<std::string>& arguments, std::string& reason) {
  // An empty list has no program path for argv[0], so it fails with EINVAL's text before any spawn
  // object is set up.
  if (arguments.empty()) {
    reason = std::strerror(EINVAL);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, NOWHERE, O_RDONLY, 0);
  for (const int output : {STDOUT_FILENO, STDERR_FILENO})
    if (isatty(output)) posix_spawn_file_actions_addopen(&actions, output, NOWHERE, O_WRONLY, 0);
  // Whatever the caller holds open (lines, sockets, log files) stays its own,
  // also a descriptor opened without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  // A full set puts every signal at its default action in the child, including those this process
  // ignores.
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&attributes, &signals);  // SIGPIPE is ignored here, not there
  // An empty mask leaves no signal blocked in the child, whatever the caller blocks.
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  // The const_cast only meets posix_spawn's char* parameters; the strings belong to `arguments`
  // and outlive the call.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int result = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself instead of setting errno, hence strerror(result).
  if (result != 0) {
    reason = std::strerror(result);
    return -1;
  }
  return pid;
}

bool child_program_ended(pid_t pid, std::string& how) {
  int status = 0;
  pid_t done;
  do {
    // With WNOHANG a running child gives 0 at once; an interruption by a signal is retried.
    done = waitpid(pid, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done == 0) return false;
  if (done < 0) {
    how = std::strerror(errno);  // not (or no longer) a child of ours
    return true;
  }
  how.clear();
  // Exit status 0 leaves `how` empty; exit(3) gives "exit status 3", and a kill by signal 15 gives
  // "signal 15" followed by the system's description in parentheses.
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) how = "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status))
    how = "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  return true;
}
