// QRCFG, the configuration manager: edits Comm.DAT and filedat.DAT in its
// directory through its menu and forms. Termination signals are left to the
// console's default: the terminal is restored and the program ends, saving
// nothing, as Esc would.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "command_line/program_options.h"
#include "manager/frame.h"
#include "platform/console/console.h"

static const ProgramCommandLine QRCFG_COMMAND_LINE = {
    "QRCFG",
    "QRCFG [-C DIR]\n       QRCFG -h | -V",
    "Edits the receiver's settings files, Comm.DAT and filedat.DAT, through a menu\n"
    "and forms on the terminal. F10 saves a screen, Esc leaves it.\n"
    "\n"
    "  -C, --directory DIR  run in DIR: the settings files and drive C: are there\n"
    "  -h, --help           show this help and end\n"
    "  -V, --version        show the version and end\n"
    "\n"
    "See QRCFG(1).\n",
    false,
};

int main(int argc, char* argv[]) {
  ProgramOptions options;
  const int status = read_program_options(argc, argv, QRCFG_COMMAND_LINE, options);
  if (status != OPTIONS_RUN) return status;
  // Its menu and forms answer keys: without a terminal, or on one that cannot
  // show them, it could only wait.
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("QRCFG needs a terminal: run it with standard input and output on a terminal.\n", stderr);
    return 1;
  }
  std::string reason;
  if (!console_terminal_usable(reason)) {
    std::fprintf(stderr, "QRCFG needs a terminal that can show its screen: %s.\n", reason.c_str());
    return 1;
  }
  if (!enter_program_directory(QRCFG_COMMAND_LINE, options)) return 1;
  console_start();
  const int result = run_manager();
  console_flush();
  console_stop();
  return result;
}
