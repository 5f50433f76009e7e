/*
 * Holds toolkit-wide state, the Esc switch and an optional key source. ui_init closes every window
 * and pops every saved cursor state, so the oldest saved state is the one left applied.
 */
#include "textui/toolkit.h"

#include "platform/console/console.h"
#include "platform/bios/keyboard.h"
#include "textui/cursor.h"
#include "textui/window.h"

namespace {
bool esc_enabled = true;
KeySource key_source = nullptr;
}  // namespace

void ui_set_key_source(KeySource source) { key_source = source; }

void ui_init() {
  win_close_all();
  while (cur_restore()) {
  }
  esc_enabled = true;
}

void ui_set_esc_enabled(bool enabled) { esc_enabled = enabled; }
bool ui_esc_enabled() { return esc_enabled; }

uint16_t ui_read_key() {
  // The screen is flushed before waiting, so the user sees the latest drawing while the key is
  // read.
  console_flush();
  return key_source != nullptr ? key_source() : bios_key_read();
}
