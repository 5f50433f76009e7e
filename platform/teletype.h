#pragma once
// INT 10h function 0Eh: one character at the console cursor as a teletype
// writes it (CR, LF, BS and BEL act; the cursor advances and wraps).
#include <cstdint>

void bios_tty_put_char(uint8_t character);
