/*
 * Routes each port access through a 65536-entry table of device pointers; where no device is
 * mapped, the motherboard PIC answers 0x20 and 0x21 and every other port reads 0xFF and drops
 * writes.
 */
#include "platform/machine/io_bus.h"

#include <atomic>

#include "platform/machine/pic.h"

namespace {

// One entry per port: a lookup is a single load on the hot path (a UART
// handler makes two port reads per received byte).
std::atomic<const IoDevice*> port_devices[65536];

bool is_pic_port(uint16_t port) { return port == 0x20 || port == 0x21; }

}  // namespace

uint8_t io_in(uint16_t port) {
  const IoDevice* device = port_devices[port].load(std::memory_order_acquire);
  // The device sees offsets from its base: a UART based at 0x3F8 gets 0 to 7.
  if (device) return device->read(device->context, static_cast<uint16_t>(port - device->base));
  if (is_pic_port(port)) return pic_port_read(port);
  return 0xFF;
}

void io_out(uint16_t port, uint8_t value) {
  const IoDevice* device = port_devices[port].load(std::memory_order_acquire);
  if (device) {
    device->write(device->context, static_cast<uint16_t>(port - device->base), value);
  } else if (is_pic_port(port)) {
    pic_port_write(port, value);
  }
}

void io_map(const IoDevice* device, uint16_t count) {
  // A 32-bit counter and the 0xFFFF mask let a range wrap: base 0xFFFC with count 8 covers 0xFFFC
  // to 0xFFFF and then 0 to 3.
  for (uint32_t i = 0; i < count; ++i) {
    port_devices[(device->base + i) & 0xFFFF].store(device, std::memory_order_release);
  }
}

void io_unmap(const IoDevice* device, uint16_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const IoDevice* expected = device;
    // A port is cleared only if it still points at this device, so a device later mapped over part
    // of the range keeps those ports.
    port_devices[(device->base + i) & 0xFFFF].compare_exchange_strong(expected, nullptr,
                                                                       std::memory_order_acq_rel);
  }
}
