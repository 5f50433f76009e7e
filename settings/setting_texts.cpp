#include <cstring>

#include "settings/settings.h"

void strip_blanks(char* text) {
  char* out = text;
  for (const char* in = text; *in != '\0'; ++in) {
    if (*in != ' ') *out++ = *in;
  }
  *out = '\0';
}

int16_t baud_code_from_text(const char* text) {
  for (int16_t code = 0; code < BAUD_RATE_COUNT; ++code) {
    if (std::strcmp(text, BAUD_RATE_TEXTS[code]) == 0) return code;
  }
  return -1;
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The address is read as "0x" followed by the field, in base 16 once a final
// H is dropped and by automatic base otherwise; either way that is the
// field's leading hexadecimal digits. A second "0x" in the field stops the
// reading at its 'x', as it stops the C library's.
uint16_t parse_port_address(const char* text) {
  uint32_t value = 0;
  for (const char* p = text; hex_digit(*p) >= 0; ++p) {
    value = value * 16 + static_cast<uint32_t>(hex_digit(*p));
    if (value > 0xFFFF) return 0xFFFF;
  }
  return static_cast<uint16_t>(value);
}

int32_t decimal_value(const char* text) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > INT32_MAX) return negative ? INT32_MIN : INT32_MAX;
  }
  return static_cast<int32_t>(negative ? -value : value);
}
