#include "platform/base/fd_write.h"

#include <cerrno>
#include <unistd.h>

// Loops over partial writes, advancing by each count; a zero-byte or failed write, other than
// EINTR, ends it without a report.
void fd_write_all(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}
