#pragma once
// Where the receive step takes its bytes: the serial driver's receive queue
// of the open port (com_rx_count, then the queue's bytes in blocks with
// com_rx_peek and com_rx_take), or a source that a test fills.
#include <cstdint>

struct ByteSource {
  int32_t (*waiting)();  // bytes waiting, or a negative driver code
  // The next waiting bytes that lie together, left waiting: *bytes points at
  // them until they are taken. Their count; 0 (or negative) when none.
  int32_t (*peek)(const uint8_t** bytes);
  // Takes count of the bytes the last peek showed.
  void (*take)(int32_t count);
};

// The port whose queue the driver source reads; set once at start-up.
void set_receive_port(int16_t port);

// nullptr restores the driver source.
void set_byte_source(const ByteSource* source);
const ByteSource& byte_source();
