#include "receiver/termination.h"

#include <cstdio>
#include <cstdlib>

#include "platform/base/attention.h"
#include "platform/console/console.h"
#include "platform/bios/keyboard.h"
#include "platform/pc.h"
#include "platform/console/signals.h"
#include "receiver/run_log.h"
#include "receiver/service_log.h"
#include "receiver/status_file.h"
#include "receiver/supervision.h"
#include "receiver/status_screen.h"
#include "serial/com_driver.h"

namespace {

constexpr uint8_t CHARACTER_ESC = 27;
constexpr char CLOSING_TEXT[] = "\r\nQuarnel Terminated Properly\r\n";

int16_t operator_port = -1;
TerminationExit termination_exit = nullptr;
bool terminated = false;
bool ended_by_operator = false;
int exit_status = EXIT_SUCCESS;

}  // namespace

// No interrupt thread may run into the process's exit: the virtual PC is
// switched off after the terminal is handed back.
void exit_receiver(int status) {
  terminated = true;
  // The figures no longer speak for a running receiver.
  status_file_remove();
  exit_status = status;
  if (termination_exit != nullptr) {
    termination_exit(status);
    return;
  }
  console_stop();
  pc_power_off();
  std::exit(status);
}

void set_operator_port(int16_t port) { operator_port = port; }

bool operator_attention() {
  // Keys and termination signals raise the flag: without it there is nothing
  // to look at, which keeps this test cheap enough for every received byte.
  if (!attention_raised()) return false;
  attention_lower();
  // key_peek also takes Ctrl-Break's code-0 keystroke out of the way.
  if (!termination_requested() && key_peek() == 0) return false;
  attention_raise();  // still waiting: poll_operator_key takes one key at a time
  return true;
}

void poll_operator_key() {
  if (terminated) return;
  if (termination_requested()) {
    ended_by_operator = true;
    terminate_receiver();
    return;
  }
  // Never wait here: a keystroke of code 0 (Ctrl-Break's) reads as no key.
  uint16_t key = 0;
  if (!bios_key_peek(key)) return;
  if ((key_read() & 0xFF) == CHARACTER_ESC) {
    ended_by_operator = true;
    terminate_receiver();
  }
}

void terminate_receiver() {
  if (terminated) return;
  supervision_stopping();
  if (operator_port >= 0) {
    com_dtr(operator_port, 'C');
    com_close(operator_port);
  }
  write_run_log(LOG_TERMINATED, " ");
  con_textcolor(LIGHTGRAY);
  con_textbackground(BLACK);
  con_clrscr();
  con_gotoxy(1, 1);
  con_puts(CLOSING_TEXT);
  // A run that ended on a problem (a destination that cannot be created)
  // keeps its reason in view: the clearing above took the error line away.
  if (!ended_by_operator && last_error_text()[0] != '\0') {
    con_gotoxy(1, 4);
    con_puts(last_error_text());
  }
  // A service's log gets the closing words too.
  service_log_end(termination_requested()  ? "signal"
                  : ended_by_operator      ? "Esc"
                  : last_error_text()[0]   ? last_error_text()
                                           : "error");
  console_service_line(SERVICE_INFO, "Quarnel Terminated Properly");
  exit_receiver(EXIT_SUCCESS);
}

int16_t check_driver_result(int16_t result) {
  if (result >= 0) return 0;
  com_print_error(result);
  if (operator_port >= 0) com_close(operator_port);
  exit_receiver(EXIT_FAILURE);
  return result;
}

bool receiver_terminated() { return terminated; }

int receiver_exit_status() { return exit_status; }

void set_termination_exit(TerminationExit exit_function) {
  termination_exit = exit_function;
  terminated = false;
  ended_by_operator = false;
}
