#include "command_line/program_options.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "command_line/version.h"

namespace {

enum LongOnly { OPT_HEADLESS = 256, OPT_STATUS };

const option OPTIONS[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"directory", required_argument, nullptr, 'C'},
    {"headless", no_argument, nullptr, OPT_HEADLESS},
    {"status", no_argument, nullptr, OPT_STATUS},
    {nullptr, 0, nullptr, 0},
};
constexpr int FIRST_RECEIVER_ENTRY = 3;  // the receiver's own options from here on
constexpr int OPTION_ENTRIES = sizeof OPTIONS / sizeof OPTIONS[0];
constexpr const char* NEEDS_DIRECTORY = "option -C (--directory) needs a directory";

// What is wrong, then the usage, on standard error.
int misused(const ProgramCommandLine& line, const std::string& what) {
  std::fprintf(stderr, "%s: %s\nusage: %s\nTry '%s --help' for more.\n", line.program, what.c_str(), line.usage,
               line.program);
  return OPTIONS_MISUSED;
}

}  // namespace

int read_program_options(int argc, char* const argv[], const ProgramCommandLine& line, ProgramOptions& options) {
  option table[OPTION_ENTRIES];
  for (int i = 0; i < OPTION_ENTRIES; ++i) table[i] = OPTIONS[i];
  if (!line.receiver_options) table[FIRST_RECEIVER_ENTRY] = option{nullptr, 0, nullptr, 0};  // ends the table there

  optind = 0;  // a fresh scan, also when called again in one process
  opterr = 0;  // messages are ours
  int opt;
  while ((opt = getopt_long(argc, argv, ":hVC:", table, nullptr)) != -1) {
    switch (opt) {
      case 'h':
        std::printf("usage: %s\n%s", line.usage, line.help);
        return OPTIONS_DONE;
      case 'V':
        std::printf("%s %s\n", line.program, quarnel_version());
        return OPTIONS_DONE;
      case 'C':
        if (optarg[0] == '\0') return misused(line, NEEDS_DIRECTORY);
        options.directory = optarg;
        break;
      case OPT_HEADLESS:
        options.headless = true;
        break;
      case OPT_STATUS:
        options.status = true;
        break;
      case ':':
        return misused(line, NEEDS_DIRECTORY);
      default: {
        // A long option as written, a short one by its letter (it may stand
        // in a group such as -Cx).
        const char* word = argv[optind - 1];
        const std::string given =
            std::strncmp(word, "--", 2) == 0 ? std::string(word) : std::string("-") + static_cast<char>(optopt);
        return misused(line, "unknown option '" + given + "'");
      }
    }
  }
  if (optind < argc) return misused(line, std::string("unexpected argument '") + argv[optind] + "'");
  return OPTIONS_RUN;
}

bool enter_program_directory(const ProgramCommandLine& line, const ProgramOptions& options) {
  if (options.directory.empty() || chdir(options.directory.c_str()) == 0) return true;
  std::fprintf(stderr, "%s: cannot run in %s: %s\n", line.program, options.directory.c_str(), std::strerror(errno));
  return false;
}
