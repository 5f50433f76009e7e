/*
 * Looks baud rates up in one table that pairs numbers with termios codes, either exactly or by the
 * smallest absolute difference.
 */
#include "platform/base/serial_speed.h"

namespace {

struct SpeedEntry {
  uint32_t baud;
  speed_t code;
};

constexpr SpeedEntry SPEEDS[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},     {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// Unsigned difference taken in the order that cannot wrap around.
uint32_t distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

}  // namespace

bool serial_speed_exact(uint32_t baud, speed_t* speed) {
  for (const SpeedEntry& entry : SPEEDS) {
    if (entry.baud == baud) {
      *speed = entry.code;
      return true;
    }
  }
  return false;
}

speed_t serial_speed_nearest(uint32_t baud) {
  const SpeedEntry* best = &SPEEDS[0];
  for (const SpeedEntry& entry : SPEEDS) {
    // The strict comparison keeps the earlier, lower entry on a tie; for example, 1500 is 300 from
    // both 1200 and 1800 and gives B1200.
    if (distance(entry.baud, baud) < distance(best->baud, baud)) best = &entry;
  }
  return best->code;
}
