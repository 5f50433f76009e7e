#pragma once
// The virtual PC's I/O port space. Devices are mapped at a base address for a
// count of consecutive ports; an unmapped port reads 0xFF and ignores writes,
// like an empty ISA slot.
#include <cstdint>

uint8_t io_in(uint16_t port);
void io_out(uint16_t port, uint8_t value);
