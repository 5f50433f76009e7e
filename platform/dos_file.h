#pragma once
// DOS files on the host. Paths are DOS paths (see dos_path.h): backslash
// separators, drive letters, components matched without regard to case.
// A handle is a small non-negative number; -1 means failure.
#include <cstdint>

constexpr uint16_t DOS_MODE_NORMAL = 0x00;   // attribute word of DOS create
constexpr uint16_t DOS_MODE_READ_ONLY = 0x01;

// Opens an existing file for reading and writing; never creates or truncates.
int dos_open(const char* path);
// Creates a file (or truncates an existing one) with the given attribute.
int dos_create(const char* path, uint16_t mode);
// Bytes read or written, or -1.
int32_t dos_read(int handle, void* buffer, uint32_t count);
int32_t dos_write(int handle, const void* buffer, uint32_t count);
bool dos_close(int handle);
bool dos_exists(const char* path);

// Opens (creating if missing) for appending in text mode, writes text with
// every LF stored as CR LF, closes. False when the file cannot be opened.
bool dos_append_text(const char* path, const char* text);
