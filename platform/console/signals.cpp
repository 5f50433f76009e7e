#include "platform/console/signals.h"

#include <csignal>
#include <iterator>
#include <unistd.h>

#include "platform/base/attention.h"
#include "platform/console/terminal.h"
#include "platform/cpu/wake.h"

namespace {

volatile std::sig_atomic_t termination = 0;
volatile std::sig_atomic_t honoured = 0;
volatile std::sig_atomic_t statistics = 0;

// Each request also wakes the program, which may be sleeping for a second
// while the signal ran on another thread.
void on_statistics_signal(int) {
  statistics = 1;
  pc_wake();
}

constexpr int TERMINATION_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP,
                                 SIGSYS};

void die_by(int signal) {
  terminal_restore_from_signal();
  std::signal(signal, SIG_DFL);
  raise(signal);
}

// A program that polls gets the request, however many signals come before
// it has ended in order; one that does not poll ends here with the terminal
// restored.
void on_termination_signal(int signal) {
  termination = 1;
  attention_raise();
  if (!honoured) die_by(signal);
  pc_wake();
}

void install(const int* signals, size_t count, void (*handler)(int), int flags) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < count; ++i) sigaction(signals[i], &action, nullptr);
}

}  // namespace

void signals_install() {
  honoured = 1;
  // A service log whose reader went away costs its lines, never the run.
  std::signal(SIGPIPE, SIG_IGN);
  install(TERMINATION_SIGNALS, std::size(TERMINATION_SIGNALS), on_termination_signal, SA_RESTART);
  const int statistics_signal[] = {SIGUSR1};
  install(statistics_signal, 1, on_statistics_signal, SA_RESTART);
}

bool termination_requested() { return termination != 0; }

bool statistics_requested() {
  if (!statistics) return false;
  statistics = 0;
  return true;
}

void terminal_protect() {
  install(TERMINATION_SIGNALS, std::size(TERMINATION_SIGNALS), on_termination_signal, SA_RESTART);
  install(FATAL_SIGNALS, std::size(FATAL_SIGNALS), die_by, SA_RESETHAND | SA_NODEFER);
}
