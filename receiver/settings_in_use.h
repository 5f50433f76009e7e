#pragma once
// The settings of this run: loaded once at start-up, then read by delivery
// (accepted file types) and by the two log files (their directories).
#include "settings/settings.h"

extern CommSettings comm_settings;
extern FileTypeTable file_types;
