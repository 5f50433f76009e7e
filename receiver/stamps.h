#pragma once
// The time and date stamps of the receiver: the status screen's start line,
// the statistics lines and the failed-file lines.
#include <cstddef>

// HH:MM:SS of the run's start, then of the header of the file in hand, then
// of the end of the run; MM/DD/YY of the start (9 characters from 2000 on,
// the year being counted from 1900).
constexpr size_t TIME_STAMP_SIZE = 9;
constexpr size_t DATE_STAMP_SIZE = 10;
extern char time_stamp[TIME_STAMP_SIZE];
extern char date_stamp[DATE_STAMP_SIZE];

// The DOS time or date now as "HH<separator>MM<separator>SS" or
// "MM<separator>DD<separator>YY" into `buffer` of `size` bytes, cut short
// (and still terminated) where the buffer is smaller than the stamp.
void make_time_stamp(char* buffer, size_t size, char separator);
void make_date_stamp(char* buffer, size_t size, char separator);
