#pragma once
// Host files that readers must only ever see whole, and the host's current
// directory.
#include <string>

// Writes `content` to `temporary`, made afresh (a file or link left under
// that name is removed first; a link is never followed), and renames it over
// `path`, so that a reader finds the old content or the new, never a part.
// Both names must be in the same directory. False, with the system's reason
// in `reason`, when a step fails; the temporary is then removed again.
bool host_replace_file(const char* path, const char* temporary, const std::string& content, std::string& reason);

// The whole content of a host file; false, with errno set, when it cannot
// be read.
bool host_read_file(const char* path, std::string& content);

// The absolute path of the current directory, "?" when it cannot be had.
std::string host_current_directory();
