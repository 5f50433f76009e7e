/*
 * Wraps POSIX calls for reading a whole file and for replacing one through a temporary and a
 * rename. Failures carry strerror text or leave errno for the caller.
 */
#include "platform/base/host_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool failed(std::string& reason) {
  reason = std::strerror(errno);
  return false;
}

bool write_whole(int fd, const std::string& content) {
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t written = write(fd, content.data() + done, content.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of zero bytes sets no errno, so ENOSPC is given as its reason.
      if (written == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

bool host_replace_file(const char* path, const char* temporary, const std::string& content, std::string& reason) {
  constexpr int CREATE_NEW = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(temporary, CREATE_NEW, 0644);
  // Left by a run that ended between the two steps, or put there by another.
  if (fd < 0 && errno == EEXIST) {
    // There is only one retry: if the name appears again between unlink and open, the second open
    // fails with EEXIST.
    if (unlink(temporary) != 0) return failed(reason);
    fd = open(temporary, CREATE_NEW, 0644);
  }
  if (fd < 0) return failed(reason);
  const bool written = write_whole(fd, content);
  // errno is kept before close, which may change it, so the reported reason is the write's own
  // error.
  const int write_error = errno;
  // The temporary is closed even after a failed write, and the rename runs only when both the
  // write and the close succeeded.
  if (close(fd) != 0 || !written || rename(temporary, path) != 0) {
    if (!written) errno = write_error;
    failed(reason);
    unlink(temporary);
    return false;
  }
  return true;
}

bool host_read_file(const char* path, std::string& content) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  content.clear();
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      const int error = errno;
      close(fd);
      errno = error;
      // A read of 0 is end of file and gives true; a read error gives false, with its errno
      // restored after close.
      return got == 0;
    }
    content.append(buffer, static_cast<size_t>(got));
  }
}

std::string host_current_directory() {
  char directory[4096] = "";
  if (getcwd(directory, sizeof directory) == nullptr) return "?";
  return directory;
}
