#pragma once
// The manager's settings in memory: the one CommSettings record that the
// communications, paths and system type screens edit, and the one
// FileTypeTable of the accepted files screen. Each screen reloads its record
// from its file when it opens.
#include "settings/settings.h"

extern CommSettings comm_settings;
extern FileTypeTable file_types;
