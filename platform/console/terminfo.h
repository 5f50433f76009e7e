#pragma once
// String capabilities of the terminal curses has set up (renderer_open()).
#include <string>

// The capability's text without curses' padding ("$<5>"); empty when the
// terminal has none.
std::string terminfo_string(const char* name);
