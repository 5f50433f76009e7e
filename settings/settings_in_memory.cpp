/*
 * Defines both in-memory settings records, zero-filled until loaded.
 */
#include "settings/settings_in_memory.h"

CommSettings comm_settings = {};
FileTypeTable file_types = {};
