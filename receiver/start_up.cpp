#include "receiver/start_up.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "platform/console/console.h"
#include "platform/console/signals.h"
#include "platform/console/teletype.h"
#include "platform/pc.h"
#include "receiver/byte_source.h"
#include "receiver/delivery.h"
#include "receiver/file_handoff.h"
#include "receiver/main_loop.h"
#include "receiver/multitasker.h"
#include "receiver/ring.h"
#include "receiver/run_log.h"
#include "receiver/service_log.h"
#include "receiver/status_file.h"
#include "receiver/status_screen.h"
#include "receiver/supervision.h"
#include "receiver/termination.h"
#include "serial/com_driver.h"
#include "settings/settings_in_memory.h"

namespace {

constexpr uint32_t RX_QUEUE_BYTES = 4096;
constexpr int16_t RX_QUEUE_SIZE_CODE = 9;  // 4096 bytes
constexpr int16_t NO_PARITY = 0;
constexpr int16_t ONE_STOP_BIT = 0;
constexpr int16_t EIGHT_DATA_BITS = 3;
constexpr int16_t HIGHEST_PORT = 15;

// Start-up messages go out as DOS printed them, through the teletype: before
// the status screen exists they are ordinary lines on the terminal.
void console_message(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) bios_tty_put_char(static_cast<uint8_t>(*p));
}

void strip_settings() {
  for (char* field : {comm_settings.baud_rate, comm_settings.irq, comm_settings.port_number,
                      comm_settings.port_address, comm_settings.failed_list_dir,
                      comm_settings.stats_dir, comm_settings.system_type}) {
    strip_blanks(field);
  }
  for (FileTypeEntry& entry : file_types.entry) {
    strip_blanks(entry.file_type);
    strip_blanks(entry.suffix);
    strip_blanks(entry.path);
  }
}

}  // namespace

int16_t setting_number(const char* text) {
  const int32_t value = decimal_value(text);
  if (value > INT16_MAX) return INT16_MAX;
  if (value < INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(value);
}

bool start_receiver() {
  // A file that cannot be opened has been reported and start-up goes on
  // with a zero record: a missing Comm.DAT then ends at the port check, a
  // missing filedat.DAT accepts no file type, so every file is dumped.
  load_file_types(file_types);
  load_comm_settings(comm_settings);
  cut_unterminated_fields(file_types);
  cut_unterminated_fields(comm_settings);
  strip_settings();

  const int64_t port_index = int64_t{decimal_value(comm_settings.port_number)} - 1;
  if (port_index < 0 || port_index > HIGHEST_PORT) {
    console_message("Port must be 1 to 16\r\n");
    exit_receiver(EXIT_FAILURE);
    return false;
  }
  const int16_t port = static_cast<int16_t>(port_index);

  const int16_t baud_code = baud_code_from_text(comm_settings.baud_rate);
  if (baud_code < 0) {
    char message[64];
    std::snprintf(message, sizeof message, "\r\nCannot recognize baud rate = %s\r\n",
                  comm_settings.baud_rate);
    console_message(message);
    exit_receiver(EXIT_FAILURE);
    return false;
  }

  const int stale = remove_stale_temporaries();
  if (stale > 0) {
    char message[80];
    std::snprintf(message, sizeof message, "Removed %d temporary file%s left by an interrupted run\r\n",
                  stale, stale == 1 ? "" : "s");
    console_message(message);
  }

  set_operator_port(port);
  set_receive_port(port);
  if (check_driver_result(com_set_irq(port, setting_number(comm_settings.irq))) != 0) return false;
  const int16_t address = static_cast<int16_t>(parse_port_address(comm_settings.port_address));
  if (check_driver_result(com_set_address(port, address)) != 0) return false;
  // Not checked here: a failed allocation gives segment 0, which leaves the
  // port without a queue, and com_open refuses it ("No buffer available.").
  const int16_t queue_segment = static_cast<int16_t>(alloc_paragraph_aligned(RX_QUEUE_BYTES));
  if (check_driver_result(com_set_rx_buffer(port, queue_segment, RX_QUEUE_SIZE_CODE)) != 0) {
    return false;
  }
  if (check_driver_result(com_set_line_format(port, NO_PARITY, ONE_STOP_BIT, EIGHT_DATA_BITS)) !=
      0) {
    return false;
  }
  if (check_driver_result(com_open(port, baud_code)) != 0) return false;

  ring_reset();
  draw_status_screen();
  // DTR dropped and raised again, then RTS raised: the far end sees the
  // host come up afresh and may send.
  com_dtr(port, 'C');
  com_dtr(port, 'S');
  com_rts(port, 'S');
  show_system_information(setting_number(comm_settings.system_type), port);
  service_log_start(port, static_cast<uint16_t>(address), setting_number(comm_settings.system_type));
  file_handoff_start();
  write_run_log(LOG_STARTED, " ");
  // Whatever came in while the port was being set up is thrown away: the
  // run's bytes are those after its start line in the statistics file.
  const int16_t waiting = com_rx_count(port);
  if (check_driver_result(com_rx_flush(port)) != 0) return false;
  service_log_flushed_at_start(waiting);
  return true;
}

int run_receiver() {
  pc_power_on();
  console_start();
  signals_install();
  if (start_receiver()) {
    supervision_ready();
    status_file_publish();
    run_main_loop();
  }
  return receiver_exit_status();
}
