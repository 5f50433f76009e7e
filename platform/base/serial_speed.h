#pragma once
// The host's termios speed codes by baud rate: one table for the host lines
// and the tools.
#include <termios.h>

#include <cstdint>

// The speed code for exactly this rate; false when the host names none.
bool serial_speed_exact(uint32_t baud, speed_t* speed);
// The speed code whose rate is nearest to this one.
speed_t serial_speed_nearest(uint32_t baud);
