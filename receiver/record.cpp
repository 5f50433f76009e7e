#include "receiver/record.h"

#include <cstring>

#include "settings/settings.h"

namespace {

constexpr char RECORD_MARKER[] = "\x01########PAGESAT,";
constexpr int32_t MARKER_SIZE = 17;

constexpr int32_t TYPE_AT = 17, VARIANT_AT = 22, NAME_AT = 27, LENGTH_AT = 44, KIND_AT = 53;
constexpr int32_t COMMA_AT[] = {21, 26, 43, 52};
constexpr int32_t FULL_STOP_AT = 56;

}  // namespace

void copy_field(char* destination, const char* source, int32_t limit) {
  int32_t i = 0;
  for (; i < limit && source[i] != '\0'; ++i) destination[i] = source[i];
  destination[i] = '\0';
}

int16_t parse_record(const uint8_t* bytes, file_record& record) {
  if (std::memcmp(bytes, RECORD_MARKER, MARKER_SIZE) != 0) return 0;
  for (int32_t at : COMMA_AT)
    if (bytes[at] != ',') return 0;
  if (bytes[FULL_STOP_AT] != '.') return 0;
  const char* text = reinterpret_cast<const char*>(bytes);
  // Read as atol reads it; the comma checked behind the field ends the digits
  // there at the latest. A negative length would address bytes before the
  // body; it is refused like a zero length.
  const int32_t length = decimal_value(text + LENGTH_AT);
  if (length <= 0) return 0;

  record.length = length;
  copy_field(record.type, text + TYPE_AT, 4);
  copy_field(record.variant, text + VARIANT_AT, 4);
  copy_field(record.name, text + NAME_AT, 16);
  copy_field(record.kind, text + KIND_AT, 3);
  return 1;
}
