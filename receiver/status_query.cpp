/*
 * Answers the status query from the file a receiver publishes. It reads the file and takes the
 * writer's pid and write time from it with status_file_value. It prints the text unchanged only if
 * that process still exists and the write time lies within STATUS_STALE_SECONDS of the clock in
 * either direction. Every other outcome goes through no_receiver to standard error with exit
 * status 1.
 */
#include "receiver/status_query.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/base/host_file.h"
#include "receiver/status_file.h"

namespace {

int no_receiver(const std::string& why) {
  std::fprintf(stderr, "Quarnel: no receiver publishes its figures in %s: %s\n", host_current_directory().c_str(),
               why.c_str());
  return EXIT_FAILURE;
}

bool process_runs(long long pid) {
  // Zero and negative values are refused because kill treats them as process groups; a value that
  // does not fit pid_t is refused too.
  if (pid <= 0 || pid != static_cast<pid_t>(pid)) return false;
  // EPERM: it runs, under another user.
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

int print_receiver_status() {
  std::string text;
  if (!host_read_file(STATUS_FILE_NAME, text)) {
    if (errno == ENOENT) return no_receiver(std::string("no ") + STATUS_FILE_NAME + " there");
    return no_receiver(std::string(STATUS_FILE_NAME) + " there cannot be read: " + std::strerror(errno));
  }
  long long pid = 0;
  long long published = 0;
  if (!status_file_value(text, STATUS_PID_METRIC, pid) || !status_file_value(text, STATUS_PUBLISHED_METRIC, published))
    return no_receiver(std::string(STATUS_FILE_NAME) + " there is not a receiver's figures file");
  if (!process_runs(pid))
    return no_receiver("process " + std::to_string(pid) + ", which wrote " + STATUS_FILE_NAME + ", has ended");
  const std::string whose = std::string(STATUS_FILE_NAME) + " of process " + std::to_string(pid);
  // Example: a file written at 1000 read when the clock shows 1045 has an age of 45, which exceeds
  // 30, so it is stale.
  const long long age = static_cast<long long>(time(nullptr)) - published;
  if (age > STATUS_STALE_SECONDS)
    return no_receiver(whose + " was last written " + std::to_string(age) + " s ago (it is rewritten every " +
                       std::to_string(STATUS_PUBLISH_SECONDS) + " s)");
  // The clock was set back since: the file says nothing of the present.
  if (age < -STATUS_STALE_SECONDS)
    return no_receiver(whose + " is dated " + std::to_string(-age) + " s ahead of the clock");
  std::fwrite(text.data(), 1, text.size(), stdout);
  // A failed flush turns an otherwise complete answer into status 1.
  return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
