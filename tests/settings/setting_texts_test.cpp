/*
 * Tests for the helpers that turn settings text into numbers: strip_blanks, baud_code_from_text,
 * parse_port_address and decimal_value, each checked against a table of texts and the results
 * expected. The last test chains them as the receiver does, stripping blanks from padded record
 * fields before converting them.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "settings/settings.h"

namespace {

TEST(SettingTextsTest, StripBlanksRemovesEveryBlankAndNothingElse) {
  struct Case {
    const char* text;
    const char* stripped;
  };
  // Only the space byte is removed; tabs, carriage returns, 0xFF and 0xA0 are kept, and an
  // all-blank text becomes empty.
  const Case cases[] = {
      {"1 9200 ", "19200"},
      {"4 ", "4"},
      {"  ", ""},
      {"", ""},
      {"C:\\QUARNEL                                             ", "C:\\QUARNEL"},
      {" N E W S", "NEWS"},
      {"\tA\xFF" "B\r", "\tA\xFF" "B\r"},  // only 0x20 is a blank
      {"NO BLANK\xA0HERE", "NOBLANK\xA0HERE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char buffer[81] = {};
    std::strcpy(buffer, c.text);
    // Bytes behind the text's zero byte are not the text's.
    const size_t length = std::strlen(c.text);
    // A blank one byte past the zero byte shows whether strip_blanks stops at the terminator; the
    // guard keeps that index inside the 81-byte buffer, so length is at most 78.
    if (length + 2 < sizeof buffer) buffer[length + 1] = ' ';
    strip_blanks(buffer);
    EXPECT_STREQ(buffer, c.stripped);
    if (length + 2 < sizeof buffer) {
      EXPECT_EQ(buffer[length + 1], ' ');
    }
  }
}

TEST(SettingTextsTest, BaudCodeIsThePositionOfAnExactText) {
  struct Case {
    const char* text;
    int16_t code;
  };
  // The code is the rate's place in the list from 300 to 115200. Any other text gets -1, even one
  // with the same value written differently, such as "019200", or with a trailing blank.
  const Case cases[] = {
      {"300", 0},    {"600", 1},    {"1200", 2},    {"2400", 3},   {"4800", 4},
      {"9600", 5},   {"19200", 6},  {"38400", 7},   {"57600", 8},  {"115200", 9},
      {"019200", -1}, {"19200.0", -1}, {"19200 ", -1}, {"", -1},   {"110", -1},
      {"3000", -1},  {"30", -1},    {"1152000", -1}, {"-300", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(baud_code_from_text(c.text), c.code);
  }
}

TEST(SettingTextsTest, PortAddressIsHexadecimalWithOptionalH) {
  struct Case {
    const char* text;
    uint16_t address;
  };
  // Hex digits are read up to the first other byte, with an optional H. "3g8" stops at g and gives
  // 3, while a leading blank or "0x" gives 0. Values above 0xFFFF, such as "12345", stay at
  // 0xFFFF.
  const Case cases[] = {
      {"3f8", 0x3F8},  {"3F8", 0x3F8},   {"3F8H", 0x3F8},  {"3f8h", 0x3F8},
      {"2e8", 0x2E8},  {"2E8", 0x2E8},   {"2E8H", 0x2E8},  {"2F8", 0x2F8},
      {"3E8", 0x3E8},  {"", 0},          {"H", 0},         {"h", 0},
      {"0x3f8", 0},    {"x3f8", 0},      {"3g8", 3},       {"-3f8", 0},
      {" 3f8", 0},     {"3f8 ", 0x3F8},  {"8", 8},         {"FFFF", 0xFFFF},
      {"12345", 0xFFFF}, {"fffffffff", 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_port_address(c.text), c.address);
  }
}

TEST(SettingTextsTest, DecimalValueReadsLikeAtolWithoutOverflow) {
  struct Case {
    const char* text;
    int32_t value;
  };
  // Leading whitespace and one sign are accepted. Values past the 32-bit range stay at INT32_MAX
  // or INT32_MIN instead of wrapping.
  const Case cases[] = {
      {"1", 1},       {"16", 16},     {"17", 17},       {"0", 0},
      {"", 0},        {"x1", 0},      {"1x", 1},        {"-3", -3},
      {"+4", 4},      {" \t7", 7},    {"04", 4},        {"- 4", 0},
      {"2147483647", 2147483647},     {"2147483648", INT32_MAX},
      {"-2147483648", INT32_MIN},     {"99999999999999999999", INT32_MAX},
      {"-99999999999999999999", INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decimal_value(c.text), c.value);
  }
}

// A field as the manager saves it, read the way the receiver does: blanks
// out first, then the conversion.
TEST(SettingTextsTest, PaddedFieldsFromTheManagerStillConvert) {
  CommSettings settings{};
  std::memcpy(settings.irq, "4 \0", 3);
  std::memcpy(settings.port_number, "1 \0", 3);
  std::memcpy(settings.baud_rate, "19200 \0", 7);
  std::memcpy(settings.port_address, "2E8\0", 4);
  strip_blanks(settings.irq);
  strip_blanks(settings.port_number);
  strip_blanks(settings.baud_rate);
  strip_blanks(settings.port_address);
  EXPECT_EQ(decimal_value(settings.irq), 4);
  // The file keeps port 1, which the code counts as port 0.
  EXPECT_EQ(decimal_value(settings.port_number) - 1, 0);
  EXPECT_EQ(baud_code_from_text(settings.baud_rate), 6);
  EXPECT_EQ(parse_port_address(settings.port_address), 0x2E8);
}

}  // namespace
