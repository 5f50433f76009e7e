// qrprep: makes a directory ready for the receiver. Writes the default
// Comm.DAT and filedat.DAT unless they exist and creates every directory they
// name (QUARNEL_DRIVE_C says where drive C: is), then lists them as host paths.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line/program_options.h"
#include "platform/dos/dos_path.h"
#include "tools/receiver_directory.h"

static const ProgramCommandLine QRPREP_COMMAND_LINE = {
    "qrprep",
    "qrprep [-C DIR]\n       qrprep -h | -V",
    "Makes a directory ready for the receiver: writes the default Comm.DAT and\n"
    "filedat.DAT unless they exist, makes every directory they name, and lists\n"
    "the settings files and those directories as host paths.\n"
    "\n"
    "  -C, --directory DIR  work in DIR instead of the current directory\n"
    "  -h, --help           show this help and end\n"
    "  -V, --version        show the version and end\n",
    false,
};

// The absolute host path of a DOS path that exists, or the DOS path itself
// when it cannot be resolved.
static std::string host_path_of(const std::string& dos_path) {
  std::string host;
  if (!dos_host_path(dos_path.c_str(), host)) return dos_path;
  char resolved[PATH_MAX];
  return realpath(host.c_str(), resolved) != nullptr ? std::string(resolved) : host;
}

int main(int argc, char* argv[]) {
  ProgramOptions options;
  const int status = read_program_options(argc, argv, QRPREP_COMMAND_LINE, options);
  if (status != OPTIONS_RUN) return status;
  if (!enter_program_directory(QRPREP_COMMAND_LINE, options)) return 1;
  std::vector<std::string> made;
  std::string error;
  if (!prepare_receiver_directory(made, error)) {
    std::fprintf(stderr, "qrprep: %s\n", error.c_str());
    return 1;
  }
  for (const char* settings_file : {"Comm.DAT", "filedat.DAT"}) std::printf("%s\n", host_path_of(settings_file).c_str());
  for (const std::string& directory : made) std::printf("%s\n", host_path_of(directory).c_str());
  return 0;
}
