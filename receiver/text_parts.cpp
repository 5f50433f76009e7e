/*
 * Fills fixed-size buffers that the caller owns with joined texts, tails, middles and directory
 * prefixes. join_strings copies byte by byte until size - 1 bytes are used and then terminates.
 * directory_prefix builds on join_strings and add_trailing_backslash. right_part and mid_part
 * write nothing when the source is too short.
 */
#include "receiver/text_parts.h"

#include <cstring>

char* join_strings(char* destination, int32_t size, std::initializer_list<const char*> texts) {
  int32_t used = 0;
  for (const char* text : texts)
    for (; *text != '\0' && used < size - 1; ++text) destination[used++] = *text;
  destination[used] = '\0';
  return destination;
}

char* right_part(char* destination, const char* source, int32_t n) {
  const int32_t length = static_cast<int32_t>(std::strlen(source));
  if (length < n) return nullptr;
  // Copying n + 1 bytes brings the source's terminator along. For a source of length 5 and n 2,
  // the copy starts at offset 3.
  std::memcpy(destination, source + length - n, static_cast<size_t>(n) + 1);
  return destination;
}

char* mid_part(char* destination, const char* source, int32_t s, int32_t n) {
  const int32_t length = static_cast<int32_t>(std::strlen(source));
  // For the source "abcde" with s 2 and n 3, 5 is not greater than 5, so "bcd" is copied.
  if (s < 1 || s + n > length) return nullptr;
  std::memcpy(destination, source + s - 1, static_cast<size_t>(n));
  destination[n] = '\0';
  return destination;
}

bool add_trailing_backslash(char* text, int32_t size) {
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  if (length == 0 || text[length - 1] == '\\') return true;
  // The text needs room for the backslash and a terminator, which is length + 2 bytes.
  if (length + 2 > size) return false;
  text[length] = '\\';
  text[length + 1] = '\0';
  return true;
}

void directory_prefix(char* prefix, int32_t size, const char* directory) {
  join_strings(prefix, size, {directory});
  // When size leaves no room for it, the prefix is the cut directory with no backslash.
  add_trailing_backslash(prefix, size);
}
