#pragma once
// DOS path to host path. Backslash is the separator; a drive letter maps to a
// host directory (QUARNEL_DRIVE_C..Z; C: defaults to the start directory,
// other letters are absent unless set); a path starting with '/' is a host
// path as it stands; every existing component is matched without regard to
// letter case; a component that does not exist keeps its name as written.
#include <string>

// False for an unmapped drive letter or a missing directory on the way.
bool dos_host_path(const char* dos_path, std::string& host_path);
