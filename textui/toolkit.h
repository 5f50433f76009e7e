#pragma once
// Toolkit-wide state: start-up, the Esc switch and the key reader.
#include <cstdint>

// Resets the toolkit: no windows, an empty cursor stack, Esc on. The
// toolkit keeps no message or help file of its own.
void ui_init();

// One switch for every menu and form: whether Esc ends them.
void ui_set_esc_enabled(bool enabled);
bool ui_esc_enabled();

// Reads one BIOS key word, waiting for it; the screen is brought up to date
// first.
uint16_t ui_read_key();

// Test seam: ui_read_key() takes its keys from this function instead of the
// keyboard; nullptr restores the keyboard.
using KeySource = uint16_t (*)();
void ui_set_key_source(KeySource source);
