#pragma once
// String capabilities of the terminal curses has set up (renderer_open()).
#include <string>

// The capability's text without curses' padding ("$<5>"); empty when the
// terminal has none.
std::string terminfo_string(const char* name);

enum TerminalTypeProbe { TERMINAL_TYPE_UNKNOWN, TERMINAL_TYPE_WITHOUT_CURSOR_ADDRESSING, TERMINAL_TYPE_ADDRESSABLE };
// Looks up terminal type `type` (nullptr: $TERM) for the terminal on `fd`,
// leaving the terminal curses works with as it was.
TerminalTypeProbe terminfo_probe(const char* type, int fd);
