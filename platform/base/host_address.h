#pragma once
// HOST:PORT as the lines and the tools name a TCP peer.
#include <string>
#include <string_view>

// Splits at the last colon; a host in brackets ([::1]) loses them. The host
// may be empty (":PORT"), the port may not. False when there is no port.
bool split_host_port(std::string_view text, std::string& host, std::string& port);
