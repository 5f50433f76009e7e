// Quarnel, the satellite broadcast receiver. The settings files Comm.DAT and
// filedat.DAT in its directory are its whole configuration; the command line
// only says where that directory is and how the program shows itself.
#include "command_line/program_options.h"
#include "platform/console/console.h"
#include "receiver/start_up.h"
#include "receiver/status_query.h"

// The name, usage lines and help text used both when reading the options and when entering the
// program directory.
static const ProgramCommandLine QUARNEL_COMMAND_LINE = {
    "Quarnel",
    "Quarnel [-C DIR] [--headless]\n       Quarnel --status [-C DIR]\n       Quarnel -h | -V",
    "Receives the files of a satellite data broadcast from a serial line and files\n"
    "them as Comm.DAT and filedat.DAT in its directory say (edit them with QRCFG).\n"
    "Esc, SIGTERM, SIGHUP or SIGINT end the run.\n"
    "\n"
    "  -C, --directory DIR  run in DIR: the settings files and drive C: are there\n"
    "      --headless       no status screen, even on a terminal: each error message\n"
    "                       and each delivered file is a line on standard output\n"
    "      --status         print the figures that the receiver running in the\n"
    "                       directory publishes in quarnel.prom, and end; status 1\n"
    "                       when no receiver runs there\n"
    "  -h, --help           show this help and end\n"
    "  -V, --version        show the version and end\n"
    "\n"
    "QUARNEL_COM1 ... QUARNEL_COM4 name the host line behind each port: a tty or pty\n"
    "path, tcp:HOST:PORT, replay:PATH or none (default /dev/ttyS0 ... /dev/ttyS3).\n"
    "QUARNEL_ON_FILE names a program started after each delivered file, with its\n"
    "host path, type, code, broadcast name and length as arguments.\n"
    "See Quarnel(1).\n",
    true,
};

int main(int argc, char* argv[]) {
  ProgramOptions options;
  // Anything other than OPTIONS_RUN, as after -h or -V, ends the program at once with that status.
  const int status = read_program_options(argc, argv, QUARNEL_COMMAND_LINE, options);
  if (status != OPTIONS_RUN) return status;
  // The settings files and drive C: live in this directory, so it is entered before either the
  // status query or the run. Failing to enter it ends the program with status 1.
  if (!enter_program_directory(QUARNEL_COMMAND_LINE, options)) return 1;
  // --status only reads the figures that a receiver already running there publishes, then ends
  // without receiving.
  if (options.status) return print_receiver_status();
  // This is set before the run starts, so --headless holds even when standard output is a
  // terminal.
  if (options.headless) console_ask_headless();
  // The receiver's run gives the exit status.
  return run_receiver();
}
