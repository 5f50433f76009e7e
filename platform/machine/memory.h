#pragma once
// 640 KB of real-mode conventional memory, addressed by segment:offset, and a
// far heap that allocates from it and never frees.
#include <cstdint>

constexpr uint32_t CONVENTIONAL_MEMORY_BYTES = 640u * 1024u;
// The far heap lies between this paragraph and the end of conventional
// memory; what is below stands for DOS and the program's image.
constexpr uint16_t FAR_HEAP_FIRST_SEGMENT = 0x1000;

struct FarPointer {
  uint16_t segment;
  uint16_t offset;
};

// Host address of segment:offset (linear address segment * 16 + offset), or
// nullptr past the end of conventional memory.
uint8_t* real_address(uint16_t segment, uint16_t offset);

// Allocates bytes from the far heap; {0, 0} when the heap is exhausted (or
// for 0 bytes). A block starts 4 bytes into a paragraph, after its header, as
// a DOS far heap hands them out, and is never given back.
//
// The heap holds FAR_HEAP_FIRST_SEGMENT to 640 KB unless the environment
// variable QUARNEL_FAR_HEAP_BYTES (read at the first allocation) sets a
// smaller number of bytes, 0 meaning no far memory at all.
FarPointer far_malloc(uint32_t bytes);

// Bytes that could still be allocated (header included).
uint32_t far_heap_free_bytes();
// Empties the heap and sets its size in bytes (tests; the variable is then
// not read). The memory itself is left as it is.
void far_heap_reset(uint32_t limit_bytes);
