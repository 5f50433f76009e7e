#include "platform/base/host_address.h"

// Splits at the last colon, so "[::1]:23" gives host "::1" and port "23", and "host:" fails for
// its empty port.
bool split_host_port(std::string_view text, std::string& host, std::string& port) {
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == text.size()) return false;
  std::string_view name = text.substr(0, colon);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  host = name;
  port = text.substr(colon + 1);
  return true;
}
