#include "receiver/main_loop.h"

#include <algorithm>

#include "platform/base/attention.h"
#include "platform/base/host_time.h"
#include "platform/console/console.h"
#include "platform/console/signals.h"
#include "receiver/byte_source.h"
#include "receiver/file_handoff.h"
#include "receiver/multitasker.h"
#include "receiver/ring.h"
#include "receiver/scanner.h"
#include "receiver/service_log.h"
#include "receiver/status_file.h"
#include "receiver/supervision.h"
#include "receiver/start_up.h"
#include "receiver/termination.h"
#include "settings/settings_in_memory.h"

namespace {

// The previous pass moved bytes and left more in the driver's queue (a
// chunk is at most RX_CHUNK_MAX bytes): the next pass takes them without
// giving up the processor, since nothing else would wake it while flow
// control holds the sender back.
bool bytes_left_in_queue = false;

// Nothing the receiver shows changes with time alone (the screen's clock
// is its start time): an idle loop passes only this often, or when bytes, a
// key, a signal or a change of the host line wake it, a held-back redraw or
// the figures file is due, or the watchdog asks.
constexpr int64_t IDLE_PASS_NS = 10000000000;

int64_t next_pass_due_ns() {
  return std::min({host_now_ns() + IDLE_PASS_NS, console_draw_due_ns(), supervision_next_ping_ns(),
                   status_file_due_ns()});
}

}  // namespace

bool serve_operator_between_bytes() {
  if (!operator_attention()) return false;
  poll_operator_key();
  return receiver_terminated();
}

bool scan_ring() {
  bool progress = false;
  // Each step that does something consumes bytes or accepts a header, so
  // the ring's size bounds the steps; the bound only guards against a step
  // that reports work it did not do.
  for (int32_t steps = 0; steps < RING_BYTES && !receiver_terminated(); ++steps) {
    if (!frame_step()) break;
    progress = true;
  }
  return progress;
}

void main_loop_pass() {
  // Keys typed together are served one per pass, and nothing wakes the pass
  // for the ones already waiting: while the attention flag says a key may
  // still wait, the pass does not sleep either.
  if (!bytes_left_in_queue && !attention_raised()) {
    release_time_slice(setting_number(comm_settings.system_type), next_pass_due_ns());
  }
  const int32_t write_before = ring_write;
  const int32_t fill_before = ring_fill;
  bool progress = false;
  if (pump_receive(serve_operator_between_bytes) == 1 && !receiver_terminated()) progress = scan_ring();
  progress = progress || ring_write != write_before || ring_fill != fill_before;
  bytes_left_in_queue = progress && !receiver_terminated() && byte_source().waiting() > 0;
  if (!receiver_terminated() && operator_attention()) poll_operator_key();
  service_log_line_events();
  if (statistics_requested()) service_log_statistics();
  service_log_status_when_changed();
  status_file_pass();
  file_handoff_reap();
  supervision_pass();
  console_flush_paced();
}

void run_main_loop() {
  bytes_left_in_queue = false;
  console_flush();  // the status screen is shown before the first wait
  while (!receiver_terminated()) main_loop_pass();
}
