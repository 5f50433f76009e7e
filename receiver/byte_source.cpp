#include "receiver/byte_source.h"

#include "serial/com_driver.h"

namespace {

int16_t receive_port = 0;

int32_t driver_waiting() { return com_rx_count(receive_port); }
int16_t driver_next() { return com_get_char(receive_port, 0); }

constexpr ByteSource DRIVER_SOURCE = {driver_waiting, driver_next};
const ByteSource* current_source = &DRIVER_SOURCE;

}  // namespace

void set_receive_port(int16_t port) { receive_port = port; }

void set_byte_source(const ByteSource* source) {
  current_source = source != nullptr ? source : &DRIVER_SOURCE;
}

const ByteSource& byte_source() { return *current_source; }
