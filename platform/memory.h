#pragma once
// 640 KB of real-mode conventional memory, addressed by segment:offset, and a
// far heap that allocates from it and never frees.
#include <cstdint>

constexpr uint32_t CONVENTIONAL_MEMORY_BYTES = 640u * 1024u;

struct FarPointer {
  uint16_t segment;
  uint16_t offset;
};

// Host address of segment:offset (linear address segment * 16 + offset).
uint8_t* real_address(uint16_t segment, uint16_t offset);

// Allocates bytes from the far heap; {0, 0} when the heap is exhausted.
FarPointer far_malloc(uint32_t bytes);
