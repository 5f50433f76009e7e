#pragma once
// DOS path to host path.
//  - Backslash is the separator; a forward slash inside a DOS path separates
//    too, as it does for DOS itself.
//  - "X:" maps drive X to the host directory named by QUARNEL_DRIVE_X (C..Z).
//    C: defaults to the current directory, which is the directory the
//    programs were started in (they never change it); other letters are
//    absent unless set. "X:NAME" and "X:\NAME" both start at the drive's root.
//  - A path without a drive starts at the current directory.
//  - A path that starts with '/' is a host path; backslashes in it (as a
//    directory setting gets them appended) separate as well.
//  - Every component is matched against what exists without regard to ASCII
//    letter case (an exact match wins; among several others the one first in
//    byte order), so "COMM.DAT" finds "Comm.DAT". A final component that does
//    not exist keeps its name as written: that is the name a new file gets.
//  - Texts are code page 437 bytes: bytes outside printable ASCII become
//    their UTF-8 glyphs in the host name.
//  - "." stays put; ".." goes up, but never above a drive's root or the
//    current directory.
#include <initializer_list>
#include <string>

// False, with host_path unchanged, for an unmapped drive letter, a missing or
// non-directory component on the way (also a missing last component when the
// path ends in a separator), or ".." above the start.
bool dos_host_path(const char* dos_path, std::string& host_path);

// The same, except that a directory missing on the way keeps its name as
// written, as do the names after it: the host path a message names for what
// could not be found. False only for an unmapped drive or ".." above the start.
bool dos_host_path_as_written(const char* dos_path, std::string& host_path);

// True when the two DOS paths name the same file, existing or not: the same
// host directory and names equal without regard to ASCII letter case (the
// one would open the other).
bool dos_same_file(const char* first, const char* second);

// True when `path` names the same file as any of `others` (as dos_same_file),
// with `path` looked up once.
bool dos_same_file_as_any(const char* path, std::initializer_list<const char*> others);

// The absolute host path of a DOS path, for messages and for programs
// handed a delivered file (a directory missing on the way as written, as
// dos_host_path_as_written); the DOS path itself when it maps nowhere.
std::string dos_absolute_host_path(const char* dos_path);
