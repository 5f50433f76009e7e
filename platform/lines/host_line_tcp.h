#pragma once
// A TCP connection to a serial server, for the kinds that run over one (tcp:,
// rfc2217:): the server's address resolved once at open, so that reconnects
// never wait on name lookups, and reconnects that never block.
#include <cstddef>
#include <cstdint>

#include "platform/lines/fd_channel.h"
#include "platform/lines/host_line_backend.h"

struct TcpConnection {
  FdChannel channel;
  unsigned char address[128];
  uint32_t address_size = 0;
  int family = 0;
  bool connecting = false;  // a non-blocking connect is under way
};

// Resolves HOST:PORT and connects (waiting up to 3 s). kind names the line
// kind in the reason given for a malformed address.
bool tcp_connection_open(TcpConnection& connection, const char* address, const char* kind, char* reason,
                         size_t reason_size);
// Connects again to the address found at open, without blocking.
ReopenResult tcp_connection_reopen(TcpConnection& connection);
// POLLOUT while connecting, else the channel's wishes.
int tcp_connection_poll(const TcpConnection& connection, Uart* uart, short* events);
