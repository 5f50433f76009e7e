// The driver's console calls on the BIOS keyboard, teletype and tick counter.
#include "platform/bios/bios_clock.h"
#include "platform/bios/keyboard.h"
#include "platform/console/teletype.h"
#include "serial/com_driver.h"

int16_t key_peek() {
  uint16_t key = 0;
  while (bios_key_peek(key)) {
    if (key != 0) return static_cast<int16_t>(key);
    // Ctrl-Break leaves a keystroke of code 0, which reads as no key; taking
    // it out of the way lets the keys behind it (Esc above all) be seen.
    bios_key_read();
  }
  return 0;
}

int16_t key_read() { return static_cast<int16_t>(bios_key_read() & 0xFF); }

int16_t tty_put_char(int16_t character) {
  bios_tty_put_char(static_cast<uint8_t>(character & 0xFF));
  return COM_OK;
}

uint32_t clock_ticks() { return bios_tick_count(); }
