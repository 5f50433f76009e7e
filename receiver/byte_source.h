#pragma once
// Where the receive step takes its bytes: the serial driver's receive queue
// of the open port (com_rx_count, com_get_char with time limit 0), or a
// source that a test fills.
#include <cstdint>

struct ByteSource {
  int32_t (*waiting)();  // bytes waiting, or a negative driver code
  int16_t (*next)();     // the next byte, 0..255 (negative: none)
};

// The port whose queue the driver source reads; set once at start-up.
void set_receive_port(int16_t port);

// nullptr restores the driver source.
void set_byte_source(const ByteSource* source);
const ByteSource& byte_source();
