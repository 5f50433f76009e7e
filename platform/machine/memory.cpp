/*
 * Backs the 640 KB of conventional memory with one static array and hands out far heap blocks by
 * moving heap_next up toward heap_end. Each heap call takes heap_lock, and whichever of far_malloc
 * and far_heap_free_bytes runs first sizes the heap from the environment unless far_heap_reset has
 * already set it.
 */
#include "platform/machine/memory.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace {

constexpr uint32_t HEAP_START = uint32_t{FAR_HEAP_FIRST_SEGMENT} * 16;
constexpr uint32_t WHOLE_HEAP = CONVENTIONAL_MEMORY_BYTES - HEAP_START;
constexpr uint32_t BLOCK_HEADER_BYTES = 4;

alignas(16) uint8_t conventional_memory[CONVENTIONAL_MEMORY_BYTES];

std::mutex heap_lock;
bool heap_sized = false;
// heap_next never passes heap_end, since far_malloc advances it only by a block that fits.
uint32_t heap_end = CONVENTIONAL_MEMORY_BYTES;  // linear, exclusive
uint32_t heap_next = HEAP_START;                 // linear, paragraph aligned

void size_heap_from_environment() {
  heap_sized = true;
  heap_end = CONVENTIONAL_MEMORY_BYTES;
  const char* text = std::getenv("QUARNEL_FAR_HEAP_BYTES");
  if (!text || !*text) return;
  char* end = nullptr;
  unsigned long long limit = std::strtoull(text, &end, 10);
  // Trailing text such as 12k leaves the whole heap; a number larger than the heap is cut to it.
  if (*end) return;  // not a number: the whole heap
  heap_end = HEAP_START + static_cast<uint32_t>(std::min<unsigned long long>(limit, WHOLE_HEAP));
}

}  // namespace

uint8_t* real_address(uint16_t segment, uint16_t offset) {
  // Offsets add without wrapping: FFFF:0010 gives linear 0x100000, past 640 KB, so nullptr.
  uint32_t linear = uint32_t{segment} * 16 + offset;
  return linear < CONVENTIONAL_MEMORY_BYTES ? conventional_memory + linear : nullptr;
}

FarPointer far_malloc(uint32_t bytes) {
  std::lock_guard guard(heap_lock);
  if (!heap_sized) size_heap_from_environment();
  // The upper bound also keeps bytes plus 19 below 2^32 in the rounding below.
  if (bytes == 0 || bytes > WHOLE_HEAP) return {0, 0};
  // The header is added and the sum rounded up to whole paragraphs: 12 bytes take 16, 13 take 32.
  uint32_t block = (bytes + BLOCK_HEADER_BYTES + 15) & ~15u;
  if (block > heap_end - heap_next) return {0, 0};
  // The segment is the block's paragraph, and offset 4 skips its header.
  FarPointer pointer{static_cast<uint16_t>(heap_next / 16), static_cast<uint16_t>(BLOCK_HEADER_BYTES)};
  heap_next += block;
  return pointer;
}

uint32_t far_heap_free_bytes() {
  std::lock_guard guard(heap_lock);
  if (!heap_sized) size_heap_from_environment();
  return heap_end > heap_next ? heap_end - heap_next : 0;
}

void far_heap_reset(uint32_t limit_bytes) {
  std::lock_guard guard(heap_lock);
  heap_sized = true;
  heap_next = HEAP_START;
  heap_end = HEAP_START + std::min(limit_bytes, WHOLE_HEAP);
}
