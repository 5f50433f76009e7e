#include "receiver/scanner.h"

#include <cstring>

#include "receiver/counters.h"
#include "receiver/delivery.h"
#include "receiver/failed_files.h"
#include "receiver/ring.h"
#include "receiver/run_log.h"
#include "receiver/service_log.h"
#include "receiver/stamps.h"
#include "receiver/status_screen.h"
#include "receiver/text_parts.h"

int16_t header_held = 0;
file_record current_header = {};
file_record current_footprint = {};
char error_text[ERROR_TEXT_SIZE] = "";

namespace {

bool too_long_for_ring(const file_record& header) { return header.length > RING_WRAP_AT; }

// The file cannot be kept whole in the ring: skip it and hunt again through
// the newest bytes.
void drop_too_large() {
  show_last_error("File is too large for buffer!");
  service_log_file_dumped_too_large(current_header);
  ring_rewind();
  header_held = 0;
  ring_allow_overrun(false);
  count_file_dumped();
}

}  // namespace

void scanner_reset() {
  header_held = 0;
  ring_allow_overrun(false);
}

int16_t hunt_header() {
  while (ring_fill >= RECORD_SIZE) {
    if (rx_ring[ring_read] == RECORD_MARK &&
        parse_record(ring_record_at(ring_read), current_header) == 1) {
      // A valid record of another kind (a footprint met while hunting) is
      // consumed whole: its 57 bytes hold no header, and the hunt must not
      // start again inside them. It ends this step without a header.
      ring_consume(RECORD_SIZE);
      return std::strcmp(current_header.kind, "TOP") == 0 ? 1 : 0;
    }
    ring_consume_one();
  }
  return 0;
}

void jump_header(const char* reason) {
  show_last_error(join_strings(error_text, ERROR_TEXT_SIZE, {"Jumping over header: ", reason}));
  service_log_file_aborted(current_header, reason);
  write_run_log(LOG_FILE_ABORTED, reason);
  append_failed_file(reason);
  ring_consume(RECORD_SIZE);
  header_held = 0;
  count_file_error();
}

namespace {

void scan_once() {
  if (header_held == 0) {
    header_held = hunt_header();
    if (header_held == 0) return;
    make_time_stamp(time_stamp, sizeof time_stamp, ':');
    show_incoming_file(current_header.name, current_header.type, current_header.length);
    // Only a header too long for the ring lets the writer run over bytes
    // not yet consumed; every other file is kept whole until it is done.
    ring_allow_overrun(too_long_for_ring(current_header));
  }

  const int32_t needed = current_header.length + RECORD_SIZE;
  if (needed > ring_fill) {
    // A full ring cannot take the rest of a body longer than its lap.
    if (ring_room() == 0) drop_too_large();
    return;
  }
  if (too_long_for_ring(current_header)) {
    drop_too_large();
    return;
  }

  const int32_t footprint_at = ring_position(current_header.length);
  if (rx_ring[footprint_at] != RECORD_MARK) {
    jump_header("foot print not found");
    return;
  }
  if (parse_record(ring_record_at(footprint_at), current_footprint) == 0) {
    jump_header("foot print did not parse properly");
    return;
  }
  if (std::strcmp(current_footprint.kind, "BOT") != 0) {
    jump_header("incorrect foot print");
    return;
  }
  if (std::strcmp(current_header.name, current_footprint.name) != 0) {
    jump_header("incorrect foot print | unexpected filename");
    return;
  }
  if (current_header.length != current_footprint.length) {
    jump_header("file length mismatched");
    return;
  }

  deliver_file();
  ring_consume(needed);
  header_held = 0;
}

}  // namespace

bool frame_step() {
  const int32_t read_before = ring_read;
  const int32_t fill_before = ring_fill;
  const int16_t held_before = header_held;
  scan_once();
  return ring_read != read_before || ring_fill != fill_before || header_held != held_before;
}
