// Terminal input through the key decoder as the keyboard reader feeds it:
// reads of up to 256 bytes into its buffer, what is incomplete kept for the
// next read, a full buffer decoded as complete, the rest when input ends.
// Checks: every call uses at most what it was given, and always something
// when nothing more may come.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_check.h"
#include "platform/console/key_decoder.h"

namespace {

size_t decode(uint8_t* bytes, size_t size, bool more_may_come) {
  size_t at = 0;
  while (at < size) {
    uint16_t key = BIOS_KEY_NOTHING;
    const size_t used = key_decode(bytes + at, size - at, more_may_come, key);
    FUZZ_CHECK(used <= size - at);
    if (used == 0) {
      FUZZ_CHECK(more_may_come);
      break;
    }
    at += used;
  }
  std::memmove(bytes, bytes + at, size - at);
  return size - at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t pending[256];
  size_t held = 0;
  size_t taken = 0;
  while (taken < size) {
    const size_t room = sizeof pending - held;
    const size_t got = size - taken < room ? size - taken : room;
    std::memcpy(pending + held, data + taken, got);
    taken += got;
    held = decode(pending, held + got, true);
    if (held == sizeof pending) held = decode(pending, held, false);
  }
  FUZZ_CHECK(decode(pending, held, false) == 0);
  return 0;
}
