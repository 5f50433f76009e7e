#pragma once
// The keyboard buffer's side for its producers and tests.
#include <cstdint>

// Adds a key word; false (the key is lost, as on a PC) when the buffer is full.
bool keyboard_push(uint16_t key);
// Drops every waiting key.
void keyboard_clear();
