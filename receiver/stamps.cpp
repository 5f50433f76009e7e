#include "receiver/stamps.h"

#include <cstdio>

#include "platform/dos/dos_clock.h"

char time_stamp[TIME_STAMP_SIZE] = "";
char date_stamp[DATE_STAMP_SIZE] = "";

namespace {

// Both stamps have the form "%02d%c%02d%c%02d". Their fields are bounded
// (hours 0-23, years counted from 1900 below 200: 9 characters at most);
// `third_below` tells the compiler so.
void format_stamp(char* buffer, size_t size, unsigned first, char separator, unsigned second,
                  unsigned third, unsigned third_below) {
  std::snprintf(buffer, size, "%02u%c%02u%c%02u", first % 100, separator, second % 100, separator,
                third % third_below);
}

}  // namespace

void make_time_stamp(char* buffer, size_t size, char separator) {
  const DosTime now = dos_get_time();
  format_stamp(buffer, size, now.hour, separator, now.minute, now.second, 100);
}

void make_date_stamp(char* buffer, size_t size, char separator) {
  const DosDate today = dos_get_date();
  format_stamp(buffer, size, today.month, separator, today.day,
               static_cast<unsigned>(today.year - 1900), 1000);
}
