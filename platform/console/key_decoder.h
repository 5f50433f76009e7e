#pragma once
// Terminal input bytes to BIOS key words: the control characters and escape
// sequences of xterm-like terminals and the Linux console, xterm's
// modifyOtherKeys and the kitty keyboard reports, and UTF-8 text mapped to
// code page 437.
#include <cstddef>
#include <cstdint>

#include "platform/bios/key_words.h"

// Decodes the first key of `bytes`: returns how many bytes it used and sets
// `key`. Returns 0 when the bytes may be the start of a longer sequence and
// `more_may_come`; without more to come every byte is used up in the end
// (a lone Esc is the Esc key). Never returns 0 for an empty `size` either
// way: callers stop when the bytes are used.
size_t key_decode(const uint8_t* bytes, size_t size, bool more_may_come, uint16_t& key);

// Adds a sequence the terminal description names for a key (terminfo), tried
// before the built-in forms. Empty or over-long sequences are ignored.
void key_decoder_add(const char* sequence, uint16_t key);
void key_decoder_clear_added();
