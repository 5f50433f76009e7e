// The broadcast record parser on any 57 bytes: a record it accepts has every
// text field terminated inside its buffer and a length of 1 to 99,999,999.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "receiver/record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  bytes.resize(RECORD_SIZE, 0);  // exactly one record, on the heap
  file_record record;
  std::memset(&record, 0x55, sizeof record);
  const file_record untouched = record;
  const int16_t parsed = parse_record(bytes.data(), record);
  FUZZ_CHECK(parsed == 0 || parsed == 1);
  if (parsed == 0) {
    FUZZ_CHECK(std::memcmp(&record, &untouched, sizeof record) == 0);
    return 0;
  }
  FUZZ_CHECK(std::memchr(record.type, 0, sizeof record.type) != nullptr);
  FUZZ_CHECK(std::memchr(record.variant, 0, sizeof record.variant) != nullptr);
  FUZZ_CHECK(std::memchr(record.name, 0, sizeof record.name) != nullptr);
  FUZZ_CHECK(std::memchr(record.kind, 0, sizeof record.kind) != nullptr);
  FUZZ_CHECK(record.length > 0 && record.length <= 99999999);
  return 0;
}
