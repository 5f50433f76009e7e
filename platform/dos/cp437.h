#pragma once
// Code page 437, the character set of the DOS texts (settings, console cells):
// each byte's glyph as a Unicode code point, and the UTF-8 form of a text.
#include <cstdint>
#include <string>
#include <string_view>

// Control codes 01h-1Fh and 7Fh are the glyphs a PC shows for them; 00h is a
// blank.
extern const char16_t CP437_UNICODE[256];

void cp437_append_utf8(uint8_t character, std::string& out);
std::string cp437_to_utf8(std::string_view text);
