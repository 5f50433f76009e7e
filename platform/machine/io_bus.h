#pragma once
// The virtual PC's I/O port space. Devices are mapped at a base address for a
// count of consecutive ports; an unmapped port reads 0xFF and ignores writes,
// like an empty ISA slot. The 8259 at 0x20-0x21 is on the motherboard and
// answers wherever no device has been mapped over it.
#include <cstdint>

uint8_t io_in(uint16_t port);
void io_out(uint16_t port, uint8_t value);

// A device answers the ports base .. base + count - 1; offset = port - base.
struct IoDevice {
  uint8_t (*read)(void* context, uint16_t offset);
  void (*write)(void* context, uint16_t offset, uint8_t value);
  void* context;
  uint16_t base;
};

// Maps device over count ports from device->base, replacing what was there.
// The device must stay alive while mapped. Mapping and unmapping are safe
// against concurrent io_in/io_out on other ports; a port being unmapped must
// not be in use by another thread at that moment.
void io_map(const IoDevice* device, uint16_t count);
// Unmaps the ports that still belong to device.
void io_unmap(const IoDevice* device, uint16_t count);
