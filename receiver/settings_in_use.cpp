/*
 * Defines the run's two settings globals, zero-initialised until they are loaded.
 */
#include "receiver/settings_in_use.h"

CommSettings comm_settings = {};
FileTypeTable file_types = {};
