#pragma once
// The 57-byte broadcast record that frames every file: a "TOP" header in
// front of the body and a "BOT" footprint behind it, and its parsed form.
#include <cstdint>

constexpr int32_t RECORD_SIZE = 57;
constexpr uint8_t RECORD_MARK = 0x01;  // first byte of every record

struct file_record {
  char type[5];
  char variant[5];
  char name[17];
  int32_t length;
  char kind[4];
};

// Parses the 57 contiguous bytes at `bytes`. Returns 1 and fills `record`
// when they form a valid record, else 0 and leaves `record` untouched. The
// kind is not examined. A length of 0 or below makes the record invalid.
int16_t parse_record(const uint8_t* bytes, file_record& record);

// Copies at most `limit` characters of `source`, stopping before a zero byte,
// and always writes a terminating zero behind them.
void copy_field(char* destination, const char* source, int32_t limit);
