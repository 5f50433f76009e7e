#pragma once
// DOS files on the host. Paths are DOS paths (see dos_path.h): backslash
// separators, drive letters, components matched without regard to case.
// A handle is a small non-negative number; -1 means failure.
//
// The DOS read-only attribute is a file without its owner's write permission;
// it is honoured here even for a superuser, as DOS would: such a file cannot
// be opened for writing, created over, appended to or deleted.
#include <cstdint>

constexpr uint16_t DOS_MODE_NORMAL = 0x00;   // attribute word of DOS create
constexpr uint16_t DOS_MODE_READ_ONLY = 0x01;
constexpr uint16_t DOS_ATTRIBUTE_DIRECTORY = 0x10;

// Opens an existing file for reading and writing; never creates or truncates.
int dos_open(const char* path);
// Creates a file (or truncates an existing one) with the given attribute.
int dos_create(const char* path, uint16_t mode);
// Creates a file that must not exist yet; fails when the name is taken.
int dos_create_new(const char* path, uint16_t mode);
// Bytes read or written, or -1. A write that stops early (disk full) returns
// the bytes it stored.
int32_t dos_read(int handle, void* buffer, uint32_t count);
int32_t dos_write(int handle, const void* buffer, uint32_t count);
// Makes the data written so far durable (DOS commit file).
bool dos_commit(int handle);
bool dos_close(int handle);
bool dos_exists(const char* path);
// The attribute word of an existing file or directory.
bool dos_get_attributes(const char* path, uint16_t& attributes);
bool dos_delete(const char* path);
// Gives the file `from` the name `to` in one step, replacing a file of that
// name. Both names must be on the same host file system (the same directory
// in practice).
bool dos_replace(const char* from, const char* to);
// Makes the directory entries of the directory holding `path` durable (after
// a dos_replace, the new name survives a power loss).
bool dos_commit_directory_of(const char* path);

// Deletes the regular files of `directory` whose names begin with `prefix`
// and end with `suffix` (exactly, with something between them); read-only
// files, links and directories stay. Returns how many were deleted, -1 when
// the directory cannot be read.
int dos_delete_matching(const char* directory, const char* prefix, const char* suffix);

// Opens (creating if missing) for appending in text mode, writes text with
// every LF stored as CR LF, closes. False when the file cannot be opened or
// the text cannot be written whole (disk full); the file is then left as it
// was: a short write is cut off again, a file this call created is removed.
bool dos_append_text(const char* path, const char* text);

// Why the last call here that failed did (DOS's extended error, here the
// host's errno): ENOENT for a path that maps nowhere, EACCES for a read-only
// file, EISDIR for a directory where a file was wanted, ENOSPC for a disk
// that took no more. 0 before any failure; kept until the next failure.
int dos_last_error();
