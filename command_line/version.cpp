/*
 * Gives the project version, with the build's git description appended in parentheses when one was
 * recorded.
 */
#include "command_line/version.h"

#include "quarnel_version.h"  // generated at build time

const char* quarnel_version() {
  return QUARNEL_GIT_DESCRIBE[0] == '\0' ? QUARNEL_PROJECT_VERSION
                                         : QUARNEL_PROJECT_VERSION " (git " QUARNEL_GIT_DESCRIBE ")";
}
