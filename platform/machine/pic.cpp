#include "platform/machine/pic.h"

#include <atomic>

#include "platform/machine/hardware_events.h"

namespace {

// Serial IRQs 3, 4, 5 and 7 start masked, as the BIOS leaves them.
constexpr uint8_t POWER_ON_MASK = 0xB8;

std::atomic<uint8_t> mask{POWER_ON_MASK};
std::atomic<uint8_t> in_service{0};
std::atomic<bool> read_in_service{false};  // OCW3 register select for port 0x20
// Number of devices driving each request line.
std::atomic<int> line_drivers[8];

}  // namespace

void pic_line_up(uint8_t irq) {
  if (line_drivers[irq & 7].fetch_add(1, std::memory_order_acq_rel) == 0) {
    hardware_state_changed();
  }
}

void pic_line_down(uint8_t irq) { line_drivers[irq & 7].fetch_sub(1, std::memory_order_acq_rel); }

uint8_t pic_requests() {
  uint8_t bits = 0;
  for (int irq = 0; irq < 8; ++irq) {
    if (line_drivers[irq].load(std::memory_order_acquire) > 0) bits |= static_cast<uint8_t>(1u << irq);
  }
  return bits;
}

uint8_t pic_in_service() { return in_service.load(std::memory_order_acquire); }
uint8_t pic_mask() { return mask.load(std::memory_order_acquire); }

int pic_next_irq() {
  uint8_t waiting = static_cast<uint8_t>(pic_requests() & ~pic_mask());
  uint8_t serving = pic_in_service();
  for (int irq = 0; irq < 8; ++irq) {
    uint8_t bit = static_cast<uint8_t>(1u << irq);
    if (serving & bit) return -1;  // fully nested: only a higher priority may interrupt
    if (waiting & bit) return irq;
  }
  return -1;
}

void pic_acknowledge(uint8_t irq) {
  in_service.fetch_or(static_cast<uint8_t>(1u << (irq & 7)), std::memory_order_acq_rel);
}

void pic_reset() {
  mask.store(POWER_ON_MASK);
  in_service.store(0);
  read_in_service.store(false);
}

uint8_t pic_port_read(uint16_t port) {
  if (port == 0x21) return pic_mask();
  return read_in_service.load() ? pic_in_service() : pic_requests();
}

void pic_port_write(uint16_t port, uint8_t value) {
  if (port == 0x21) {
    mask.store(value, std::memory_order_release);
  } else if ((value & 0x18) == 0x08) {  // OCW3
    if (value & 0x02) read_in_service.store(value & 0x01);
  } else if ((value & 0x18) == 0x00) {  // OCW2
    uint8_t command = value & 0xE0;
    if (command == 0x20) {  // non-specific EOI: the highest priority in service
      uint8_t serving = pic_in_service();
      in_service.fetch_and(static_cast<uint8_t>(~(serving & -serving)), std::memory_order_acq_rel);
    } else if (command == 0x60) {  // specific EOI
      in_service.fetch_and(static_cast<uint8_t>(~(1u << (value & 7))), std::memory_order_acq_rel);
    }
  }
  // ICW1 and the rest of initialisation were done by the BIOS; ignored.
  hardware_state_changed();
}
