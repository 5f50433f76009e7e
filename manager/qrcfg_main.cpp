// QRCFG, the configuration manager: edits Comm.DAT and filedat.DAT in the
// current directory through its menu and forms. Termination signals are left
// to the console's default: the terminal is restored and the program ends,
// saving nothing, as Esc would.
#include "manager/frame.h"
#include "platform/console/console.h"

int main() {
  console_start();
  const int status = run_manager();
  console_flush();
  console_stop();
  return status;
}
