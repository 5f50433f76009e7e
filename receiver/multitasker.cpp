#include "receiver/multitasker.h"

#include "platform/machine/memory.h"
#include "platform/bios/time_slice.h"

namespace {

constexpr uint32_t PARAGRAPH_BYTES = 16;

}  // namespace

// Each environment's own release service (INT 2Fh AX=1680h, INT 28h,
// INT 15h AX=1000h) comes to the same thing on the host: sleep until there
// is something to do. A type without one polled flat out on DOS; here that
// would only burn a core for nothing the operator sees, so every type sleeps.
void release_time_slice(int16_t, int64_t wake_by_ns) { pc_release_time_slice_until(wake_by_ns); }

uint16_t alloc_paragraph_aligned(uint32_t bytes) {
  const FarPointer block = far_malloc(bytes + PARAGRAPH_BYTES);
  if (block.segment == 0 && block.offset == 0) return 0;
  // The first paragraph that begins after the start of the block: 1 to 16
  // bytes in, so `bytes` from there still lie inside the block.
  return static_cast<uint16_t>(block.segment + block.offset / PARAGRAPH_BYTES + 1);
}
