#include "textui/toolkit.h"

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/signals.h"
#include "platform/time_slice.h"
#include "textui/cursor.h"
#include "textui/window.h"

namespace {
bool esc_enabled = true;
}

void ui_init() {
  win_close_all();
  while (cur_restore()) {
  }
  esc_enabled = true;
}

void ui_set_esc_enabled(bool enabled) { esc_enabled = enabled; }
bool ui_esc_enabled() { return esc_enabled; }

uint16_t ui_read_key() {
  console_flush();
  uint16_t key = 0;
  // Waits in the platform's sleep so that a termination request is seen
  // even while no key comes.
  while (!bios_key_peek(key)) {
    if (termination_requested()) return UI_KEY_QUIT;
    pc_release_time_slice();
  }
  if (termination_requested()) return UI_KEY_QUIT;
  return bios_key_read();
}
