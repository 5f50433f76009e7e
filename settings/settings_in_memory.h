#pragma once
// The settings records in memory, one of each file. The receiver loads them
// once at start-up and reads them for the whole run (ports, accepted file
// types, log directories); in the manager the communications, paths and
// system type screens edit comm_settings and the accepted files screen edits
// file_types, each screen reloading its record from its file when it opens.
#include "settings/settings.h"

extern CommSettings comm_settings;
extern FileTypeTable file_types;
