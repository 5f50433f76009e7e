#include "receiver/main_loop.h"

#include "platform/console/console.h"
#include "receiver/multitasker.h"
#include "receiver/ring.h"
#include "receiver/scanner.h"
#include "receiver/start_up.h"
#include "receiver/termination.h"
#include "settings/settings_in_memory.h"

bool serve_operator_between_bytes() {
  if (!operator_attention()) return false;
  poll_operator_key();
  return receiver_terminated();
}

void main_loop_pass() {
  release_time_slice(setting_number(comm_settings.system_type));
  if (pump_receive(serve_operator_between_bytes) == 1 && !receiver_terminated()) frame_step();
  if (!receiver_terminated() && operator_attention()) poll_operator_key();
  console_flush();
}

void run_main_loop() {
  while (!receiver_terminated()) main_loop_pass();
}
