#pragma once
// Load, create-with-defaults and save of a settings file that is one
// fixed-size record, shared by Comm.DAT and filedat.DAT.
#include <cstdint>
#include <cstring>

// Reads up to `size` bytes from the front of the file into the record.
bool load_settings_file(const char* name, const char* failure, void* record, uint32_t size);
// Creates the file with the given record unless a file of that name exists.
void create_settings_file(const char* name, const void* record, uint32_t size);
// Writes the record over the front of the existing file.
bool save_settings_file(const char* name, const char* failure, const void* record, uint32_t size);

// A field whose text has no zero byte (a file edited by other means) is cut
// at its last byte, so that no reader runs into the next field (the
// receiver's copy; the manager keeps the bytes it does not edit).
template <unsigned N>
void terminate_field(char (&field)[N]) {
  for (const char c : field) {
    if (c == '\0') return;
  }
  field[N - 1] = '\0';
}

// Puts a text into a zeroed field, leaving room for its zero byte.
template <unsigned N>
void set_field_text(char (&field)[N], const char* text) {
  const size_t length = std::strlen(text);
  std::memcpy(field, text, length < N ? length : N - 1);
}
