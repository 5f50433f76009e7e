#pragma once
// Toolkit-wide state: start-up, the Esc switch and the key reader.
#include <cstdint>

// Resets the toolkit: no windows, an empty cursor stack, Esc on. The
// toolkit keeps no message or help file of its own.
void ui_init();

// One switch for every menu and form: whether Esc ends them.
void ui_set_esc_enabled(bool enabled);
bool ui_esc_enabled();

// The key word the reader hands out once the program has been asked to end
// (SIGTERM, SIGHUP, SIGINT): menus stop with -1 and forms abandon as on Esc,
// whatever the Esc switch says.
constexpr uint16_t UI_KEY_QUIT = 0xFFFF;

// Reads one BIOS key word, waiting for it; the screen is brought up to date
// first. Returns UI_KEY_QUIT instead once termination has been requested.
uint16_t ui_read_key();
