#pragma once
// The command line the programs share: -h/--help, -V/--version,
// -C/--directory DIR and, for the receiver, --headless and --status. Started
// without arguments a program keeps every default and behaves as it always
// has.
#include <string>

struct ProgramCommandLine {
  const char* program;       // name in messages, "Quarnel"
  const char* usage;         // the usage line(s) without the "usage: " prefix
  const char* help;          // the rest of --help: what it does, the options
  bool receiver_options;     // --headless and --status are among its options
};

struct ProgramOptions {
  std::string directory;     // -C DIR; empty: stay where started
  bool headless = false;     // --headless
  bool status = false;       // --status
};

// Exit statuses of the command line itself.
constexpr int OPTIONS_RUN = -1;       // go on and run the program
constexpr int OPTIONS_DONE = 0;       // --help or --version answered
constexpr int OPTIONS_MISUSED = 2;    // unknown option, missing value, stray argument

// Reads the arguments into `options`. --help and --version print to standard
// output; a misuse prints what is wrong and the usage line to standard error.
// Returns OPTIONS_RUN, or the status to exit with.
int read_program_options(int argc, char* const argv[], const ProgramCommandLine& line, ProgramOptions& options);

// Changes into options.directory when one was given. False after a message
// naming the directory and the reason on standard error.
bool enter_program_directory(const ProgramCommandLine& line, const ProgramOptions& options);
