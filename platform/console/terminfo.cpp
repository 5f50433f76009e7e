/*
 * Reads string capabilities of the terminal that curses has set up, with curses' padding removed,
 * and probes a terminal type for cursor addressing while leaving the current curses terminal in
 * place.
 */
#include "platform/console/terminfo.h"

#include <cstring>

#include <curses.h>
#include <term.h>

std::string terminfo_string(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  // An absent capability and a name that is not a string capability both come back empty.
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  // Drop padding: nothing reads it outside curses.
  std::string text;
  for (const char* p = value; *p != '\0'; ++p) {
    // Padding such as "\x1b[H$<5>" becomes "\x1b[H"; a "$<" with no closing ">" is kept as text.
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    text += *p;
  }
  return text;
}

TerminalTypeProbe terminfo_probe(const char* type, int fd) {
  TERMINAL* const in_use = cur_term;
  int status = 0;
  if (setupterm(type, fd, &status) != OK) {
    set_curterm(in_use);
    return TERMINAL_TYPE_UNKNOWN;
  }
  const bool addressable = !terminfo_string("cup").empty();
  // set_curterm restores the saved terminal and returns the probe's, which del_curterm then frees.
  del_curterm(set_curterm(in_use));
  return addressable ? TERMINAL_TYPE_ADDRESSABLE : TERMINAL_TYPE_WITHOUT_CURSOR_ADDRESSING;
}
