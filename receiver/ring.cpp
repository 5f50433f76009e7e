#include "receiver/ring.h"

#include <algorithm>
#include <cstring>

#include "platform/base/attention.h"
#include "receiver/byte_source.h"
#include "receiver/record.h"
#include "receiver/service_log.h"
#include "receiver/status_screen.h"

uint8_t rx_ring[RING_BYTES];
int32_t ring_write = 0;
int32_t ring_read = 0;
int32_t ring_last = RING_WRAP_AT;
int32_t ring_fill = 0;

namespace {

bool overrun_allowed = false;
bool has_wrapped = false;   // the lap tail behind ring_last holds real bytes
bool held_back = false;     // the last chunk left bytes in the driver's queue

}  // namespace

void ring_reset() {
  ring_write = 0;
  ring_read = 0;
  ring_fill = 0;
  ring_last = RING_WRAP_AT;
  overrun_allowed = false;
  has_wrapped = false;
  held_back = false;
}

void ring_allow_overrun(bool allowed) { overrun_allowed = allowed; }

int32_t ring_room() {
  if (overrun_allowed) return RX_CHUNK_MAX;
  // Writer ahead of the reader in the same lap: the chunk goes behind it
  // and the lap ends wherever the chunk that reaches RING_WRAP_AT ends.
  if (ring_fill == 0 || ring_write > ring_read) return RX_CHUNK_MAX;
  // Writer a lap ahead: it may come up to the reader, but must not reach
  // RING_WRAP_AT, whose crossing would end a new lap under the reader.
  return std::min(ring_read, RING_WRAP_AT - 1) - ring_write;
}

int32_t receive_chunk(OperatorCheck check_operator) {
  const ByteSource& source = byte_source();
  const int32_t waiting = source.waiting();
  if (waiting < 0) return waiting;
  const int32_t count = std::min({waiting, RX_CHUNK_MAX, ring_room()});
  held_back = count < waiting;
  uint8_t* const chunk = rx_ring + ring_write;
  int32_t moved = 0;
  while (moved < count) {
    const uint8_t* bytes = nullptr;
    const int32_t together = std::min(source.peek(&bytes), count - moved);
    if (together <= 0) break;  // the queue gave less than it counted
    // One flag test per byte: a key or signal that comes while a block is
    // moved stops it after the byte in flight.
    int32_t copied = 0;
    do {
      chunk[moved + copied] = bytes[copied];
      ++copied;
    } while (copied < together && !attention_raised());
    source.take(copied);
    moved += copied;
    if (attention_raised() && check_operator()) break;
  }
  return moved;
}

int16_t pump_receive(OperatorCheck check_operator) {
  const int32_t n = receive_chunk(check_operator);
  if (n <= 0) return n == 0 && held_back ? 1 : 0;
  ring_write += n;
  if (ring_write >= RING_WRAP_AT) {
    ring_last = ring_write - 1;
    ring_write = 0;
    has_wrapped = true;
  }
  ring_fill += n;
  service_log_note_received(n, ring_fill);
  show_buffer_state(ring_write, ring_fill);
  return 1;
}

int32_t ring_position(int32_t k) {
  int32_t position = ring_read + k;
  if (position > ring_last) position -= ring_last + 1;
  return position;
}

void ring_consume_one() {
  --ring_fill;
  if (++ring_read > ring_last) ring_read = 0;
}

void ring_consume(int32_t k) {
  ring_fill -= k;
  ring_read = ring_position(k);
}

const uint8_t* ring_record_at(int32_t position) {
  const int32_t in_lap = ring_last - position + 1;
  if (in_lap < RECORD_SIZE) {
    // Copied whole rather than up to a zero byte: a zero inside a text field
    // must not leave bytes of an older lap in the record's tail.
    const int32_t rest = RECORD_SIZE - in_lap;
    std::memcpy(rx_ring + ring_last + 1, rx_ring, static_cast<size_t>(rest));
    rx_ring[ring_last + 1 + rest] = 0;
  }
  return rx_ring + position;
}

void ring_rewind() {
  if (ring_write >= REWIND_BYTES) {
    ring_read = ring_write - REWIND_BYTES;
    ring_fill = REWIND_BYTES;
  } else if (has_wrapped) {
    ring_read = ring_last + 1 - (REWIND_BYTES - ring_write);
    ring_fill = REWIND_BYTES;
  } else {
    ring_read = 0;
    ring_fill = ring_write;
  }
}
