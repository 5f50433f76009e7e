#pragma once
// Small text routines for building names, paths and messages in fixed-size
// buffers. Every result is cut to fit its buffer and always terminated.
#include <cstdint>
#include <initializer_list>

// Writes the texts one after another into `destination` (of `size` bytes,
// terminator included) and returns it.
char* join_strings(char* destination, int32_t size, std::initializer_list<const char*> texts);

// The last n characters of `source` with their terminator, or nullptr (and
// nothing written) when the source is shorter than n.
char* right_part(char* destination, const char* source, int32_t n);

// The n characters of `source` that begin at the 1-based position s, or
// nullptr (and nothing written) when s + n is greater than its length.
char* mid_part(char* destination, const char* source, int32_t s, int32_t n);

// Appends a backslash unless the text already ends in one. False, with the
// text unchanged, when `size` leaves no room for it. An empty text stays
// empty: it names the current directory.
bool add_trailing_backslash(char* text, int32_t size);

// Path prefix of a directory setting, built in `prefix` (of `size` bytes) so
// that the setting itself is never extended past its field.
void directory_prefix(char* prefix, int32_t size, const char* directory);
