/*
 * Checks parse_record against the 57-byte layout that the fixture's record_bytes builds: a 0x01
 * marker, eight '#', PAGESAT, then comma-separated type, variant, 16-byte name, 8-byte length text
 * and 3-byte kind, ended by a full stop. A table of good records, and of records with one byte
 * changed, fixes which inputs parse, which fields they give, and that a failed parse leaves the
 * record untouched. Two smaller tests bound how far the parser reads and how copy_field cuts and
 * terminates a field.
 */
#include "receiver/record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/receiver/pipeline_fixture.h"

namespace {

using pipeline::record_bytes;

// One table row: the bytes, the expected return and, for valid rows only, the length, name and
// kind the parse must give; rows that must fail carry null name and kind.
struct ParseCase {
  const char* what;
  std::string bytes;
  int16_t valid;
  int32_t length;
  const char* name;
  const char* kind;
};

// Returns a copy with one byte replaced, so each failing row differs from GOOD only in the field
// it names. In the layout, 9 is the P of PAGESAT, 21, 26, 43 and 52 are the commas after type,
// variant, name and length, 56 is the full stop and 27 is the name's first byte.
std::string with_byte(std::string record, size_t at, char byte) {
  record[at] = byte;
  return record;
}

const std::string GOOD = record_bytes("NEWS", "ZIPB", "ABCDFILENAME.ZIP", "00012345", "TOP");

TEST(ParseRecord, CasesOfTheLayout) {
  // The length text is read as a number that ends at its first non-digit, so '12ab3456' gives 12.
  // Leading blanks and a plus sign are allowed, but zero, no digits or a minus sign reject the
  // record. The kind is not checked, and the name keeps its trailing blanks but ends at a zero
  // byte.
  const ParseCase cases[] = {
      {"example header", GOOD, 1, 12345, "ABCDFILENAME.ZIP", "TOP"},
      {"leading blanks", record_bytes("NEWS", "ZIPB", "ABCDFILENAME.ZIP", "    1234", "TOP"), 1,
       1234, "ABCDFILENAME.ZIP", "TOP"},
      {"digits, letters, digits", record_bytes("NEWS", "ZIPB", "ABCDFILENAME.ZIP", "12ab3456", "BOT"),
       1, 12, "ABCDFILENAME.ZIP", "BOT"},
      {"plus sign", record_bytes("NEWS", "ZIPB", "ABCDFILENAME.ZIP", "+0000077", "TOP"), 1, 77,
       "ABCDFILENAME.ZIP", "TOP"},
      {"other kind parses", record_bytes("NEWS", "ZIPB", "ABCDFILENAME.ZIP", "00000057", "XYZ"), 1,
       57, "ABCDFILENAME.ZIP", "XYZ"},
      {"trailing blanks kept", record_bytes("NEWS", "ZIPB", "TENCHARS.Z      ", "00000001", "TOP"),
       1, 1, "TENCHARS.Z      ", "TOP"},
      {"zero byte cuts the name", with_byte(GOOD, 27 + 4, '\0'), 1, 12345, "ABCD", "TOP"},
      {"largest length", record_bytes("NEWS", "ZIPB", "ABCDFILENAME.ZIP", "99999999", "TOP"), 1,
       99999999, "ABCDFILENAME.ZIP", "TOP"},
      {"eight zeros", record_bytes("NEWS", "ZIPB", "ABCDFILENAME.ZIP", "00000000", "TOP"), 0, 0,
       nullptr, nullptr},
      {"no digits", record_bytes("NEWS", "ZIPB", "ABCDFILENAME.ZIP", "        ", "TOP"), 0, 0,
       nullptr, nullptr},
      {"negative length", record_bytes("NEWS", "ZIPB", "ABCDFILENAME.ZIP", "-0000100", "TOP"), 0, 0,
       nullptr, nullptr},
      {"lower-case marker", with_byte(GOOD, 9, 'p'), 0, 0, nullptr, nullptr},
      {"marker byte missing", with_byte(GOOD, 0, 0x02), 0, 0, nullptr, nullptr},
      {"no comma after type", with_byte(GOOD, 21, ';'), 0, 0, nullptr, nullptr},
      {"no comma after variant", with_byte(GOOD, 26, ';'), 0, 0, nullptr, nullptr},
      {"no comma after name", with_byte(GOOD, 43, ';'), 0, 0, nullptr, nullptr},
      {"no comma after length", with_byte(GOOD, 52, '0'), 0, 0, nullptr, nullptr},
      {"no full stop", with_byte(GOOD, 56, ','), 0, 0, nullptr, nullptr},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.what);
    file_record record;
    // Filling the record with 0x5A first lets the memcmp below show that a rejected record has no
    // field written.
    std::memset(&record, 0x5A, sizeof record);
    const file_record before = record;
    ASSERT_EQ(c.bytes.size(), 57u);
    EXPECT_EQ(parse_record(reinterpret_cast<const uint8_t*>(c.bytes.data()), record), c.valid);
    if (c.valid == 0) {
      EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << "failed parse changed the record";
      continue;
    }
    EXPECT_EQ(record.length, c.length);
    EXPECT_STREQ(record.name, c.name);
    EXPECT_STREQ(record.kind, c.kind);
    EXPECT_STREQ(record.type, "NEWS");
    EXPECT_STREQ(record.variant, "ZIPB");
  }
}

TEST(ParseRecord, ReadsOnlyItsFiftySevenBytes) {
  // The byte behind the full stop is the body's first byte: a record must
  // parse whatever follows it.
  std::string bytes = GOOD + "\x01########";
  file_record record{};
  EXPECT_EQ(parse_record(reinterpret_cast<const uint8_t*>(bytes.data()), record), 1);
  EXPECT_EQ(record.length, 12345);
}

// With a limit of 4, 'ABCDEFG' becomes 'ABCD' and 'AB\0DEFG' becomes 'AB'; an empty source still
// gets a terminator even though the buffer keeps older bytes behind it.
TEST(CopyField, StopsAtLimitOrZeroAndTerminates) {
  char out[8];
  std::memset(out, 'X', sizeof out);
  copy_field(out, "ABCDEFG", 4);
  EXPECT_STREQ(out, "ABCD");
  std::memset(out, 'X', sizeof out);
  copy_field(out, "AB\0DEFG", 4);
  EXPECT_STREQ(out, "AB");
  copy_field(out, "", 4);
  EXPECT_STREQ(out, "");
}

}  // namespace
