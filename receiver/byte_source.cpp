/*
 * Holds the byte source the receive step reads. By default this is the serial driver's queue for
 * receive_port. A test may set a source of its own, and byte_source() returns whichever is
 * current.
 */
#include "receiver/byte_source.h"

#include "serial/com_driver.h"

namespace {

// The driver functions read this on every call, so setting it redirects the default source.
int16_t receive_port = 0;

int32_t driver_waiting() { return com_rx_count(receive_port); }
int32_t driver_peek(const uint8_t** bytes) { return com_rx_peek(receive_port, bytes); }
void driver_take(int32_t count) { com_rx_take(receive_port, static_cast<int16_t>(count)); }

constexpr ByteSource DRIVER_SOURCE = {driver_waiting, driver_peek, driver_take};
const ByteSource* current_source = &DRIVER_SOURCE;

}  // namespace

void set_receive_port(int16_t port) { receive_port = port; }

void set_byte_source(const ByteSource* source) {
  current_source = source != nullptr ? source : &DRIVER_SOURCE;
}

const ByteSource& byte_source() { return *current_source; }
