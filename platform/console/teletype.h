#pragma once
// INT 10h function 0Eh: one character at the console cursor as a teletype
// writes it (CR, LF, BS and BEL act; the cursor advances and wraps, and the
// whole screen scrolls at the bottom; each cell keeps its colour). Until the
// screen is shown, and always headless, the character also goes to standard
// output as text (UTF-8; headless, CR and the other controls left out).
#include <cstdint>

void bios_tty_put_char(uint8_t character);
