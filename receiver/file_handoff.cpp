#include "receiver/file_handoff.h"

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/base/child_program.h"
#include "platform/dos/dos_path.h"
#include "receiver/service_log.h"

namespace {

// A program that hangs (a full disk, a peer that never answers) must not
// pile up one process per file for months: beyond this many still running,
// a file is not handed on, with a warning; the file itself stays delivered.
constexpr size_t PROGRAMS_AT_ONCE = 16;

std::string program;
// The programs still running, with the file each was started for.
struct HandedFile {
  std::string name;
  std::string path;
};
std::map<pid_t, HandedFile> running;

}  // namespace

void file_handoff_start() {
  const char* setting = std::getenv("QUARNEL_ON_FILE");
  program = setting != nullptr ? setting : "";
  running.clear();
  if (!program.empty()) service_log_on_file_program(program.c_str());
}

void file_handoff(const char* dos_path, const file_record& header) {
  if (program.empty()) return;
  const std::string path = dos_absolute_host_path(dos_path);
  file_handoff_reap();
  if (running.size() >= PROGRAMS_AT_ONCE) {
    const std::string reason = std::to_string(running.size()) + " programs still running";
    service_log_on_file_failed(header.name, path.c_str(), "not started", reason.c_str());
    return;
  }
  const std::vector<std::string> arguments = {program,
                                              path,
                                              service_log_text(header.type),
                                              service_log_text(header.variant),
                                              service_log_text(header.name),
                                              std::to_string(header.length)};
  std::string reason;
  const pid_t pid = child_program_start(arguments, reason);
  if (pid < 0) {
    service_log_on_file_failed(header.name, path.c_str(), "not started", reason.c_str());
    return;
  }
  running[pid] = {header.name, path};
}

void file_handoff_reap() {
  for (auto child = running.begin(); child != running.end();) {
    std::string how;
    if (!child_program_ended(child->first, how)) {
      ++child;
      continue;
    }
    if (!how.empty())
      service_log_on_file_failed(child->second.name.c_str(), child->second.path.c_str(), "failed", how.c_str());
    child = running.erase(child);
  }
}
