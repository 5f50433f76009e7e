/*
 * Builds the same two calls in one of two ways. With libsystemd they forward to sd_notify and
 * sd_watchdog_enabled; without it they send the notify datagram themselves and read the watchdog
 * variables directly.
 */
#include "platform/base/service_manager.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#ifdef QUARNEL_HAVE_LIBSYSTEMD
#include <systemd/sd-daemon.h>

bool service_manager_notify(const char* state) { return sd_notify(0, state) > 0; }

uint64_t service_manager_watchdog_usec() {
  uint64_t usec = 0;
  return sd_watchdog_enabled(0, &usec) > 0 ? usec : 0;
}

#else
// Without libsystemd: the protocol is one datagram to the socket named in
// $NOTIFY_SOCKET, a file system path or, with a leading '@', an abstract name.

bool service_manager_notify(const char* state) {
  const char* path = std::getenv("NOTIFY_SOCKET");
  if (path == nullptr || (path[0] != '/' && path[0] != '@')) return false;
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const size_t length = std::strlen(path);
  // The whole name, a leading '@' included, must be shorter than sun_path.
  if (length >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path, length);
  // A leading '@' becomes a zero byte, which selects Linux's abstract namespace. The address size
  // below counts no terminating byte, because abstract names are not terminated.
  if (address.sun_path[0] == '@') address.sun_path[0] = '\0';
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE.
  const ssize_t sent = sendto(fd, state, std::strlen(state), MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&address), size);
  close(fd);
  return sent >= 0;
}

uint64_t service_manager_watchdog_usec() {
  const char* usec = std::getenv("WATCHDOG_USEC");
  if (usec == nullptr) return 0;
  const char* pid = std::getenv("WATCHDOG_PID");
  // When WATCHDOG_PID names another process, the interval is not for this one.
  if (pid != nullptr && std::strtoll(pid, nullptr, 10) != getpid()) return 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(usec, &end, 10);
  // A value with anything after its number, or with no number, gives 0; "30000000" gives 30
  // seconds.
  return end != usec && *end == '\0' ? value : 0;
}

#endif
