/*
 * Defines the single shared records, value-initialised, that the manager's screens reload and
 * edit.
 */
#include "manager/records.h"

CommSettings comm_settings{};
FileTypeTable file_types{};
