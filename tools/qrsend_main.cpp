// qrsend: the broadcast sender, a companion of the receiver for tests and
// demonstrations. See qrsend --help.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "tools/sender.h"

static void on_stop_signal(int) { sink_request_stop(); }

int main(int argc, char* argv[]) {
  SenderOptions options;
  std::string error;
  if (!parse_sender_arguments(argc, argv, options, error)) {
    if (error.empty()) return SEND_DONE;  // --help
    std::fprintf(stderr, "qrsend: %s\n", error.c_str());
    return SEND_BAD_USAGE;
  }
  // No SA_RESTART: a signal also wakes a blocked write or sleep.
  struct sigaction stop;
  std::memset(&stop, 0, sizeof stop);
  stop.sa_handler = on_stop_signal;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGHUP, &stop, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  return options.record_source.empty() ? run_sender(options) : run_recorder(options);
}
