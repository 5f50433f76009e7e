#include "platform/dos/dos_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/dos/dos_path.h"

namespace {

// DOS hands out handles from 5 up (0-4 are its standard devices); a handle
// table keeps a stray number from closing a descriptor this layer never
// opened.
constexpr int FIRST_HANDLE = 5;
constexpr int HANDLE_COUNT = 64;

// The reason of the last failure, per thread as errno is.
thread_local int last_error = 0;

// Notes why a call fails; false, for the caller to return.
bool failed(int error) {
  last_error = error;
  return false;
}

std::mutex handles_lock;
int handle_fd[HANDLE_COUNT] = {};
bool handle_used[HANDLE_COUNT] = {};

int register_fd(int fd) {
  std::lock_guard<std::mutex> guard(handles_lock);
  for (int slot = 0; slot < HANDLE_COUNT; ++slot) {
    if (!handle_used[slot]) {
      handle_used[slot] = true;
      handle_fd[slot] = fd;
      return FIRST_HANDLE + slot;
    }
  }
  close(fd);  // too many open files, as DOS would say
  failed(EMFILE);
  return -1;
}

int fd_of(int handle) {
  const int slot = handle - FIRST_HANDLE;
  if (slot < 0 || slot >= HANDLE_COUNT) return -1;
  std::lock_guard<std::mutex> guard(handles_lock);
  return handle_used[slot] ? handle_fd[slot] : -1;
}

int release(int handle) {
  const int slot = handle - FIRST_HANDLE;
  if (slot < 0 || slot >= HANDLE_COUNT) return -1;
  std::lock_guard<std::mutex> guard(handles_lock);
  if (!handle_used[slot]) return -1;
  handle_used[slot] = false;
  return handle_fd[slot];
}

bool read_only(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0; }

mode_t host_mode(uint16_t mode) { return (mode & DOS_MODE_READ_ONLY) ? 0444 : 0666; }

// Opens a host file that is not a directory; `st` gets its fstat().
int open_host(const std::string& host, int flags, mode_t mode, struct stat& st) {
  int fd;
  do {
    fd = open(host.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return failed(errno), -1;
  const bool found = fstat(fd, &st) == 0;
  if (!found || S_ISDIR(st.st_mode)) {
    failed(found ? EISDIR : errno);
    close(fd);
    return -1;
  }
  return fd;
}

// An existing read-only file cannot be created over or opened for writing.
bool existing_read_only(const std::string& host) {
  struct stat st;
  if (stat(host.c_str(), &st) != 0 || !read_only(st)) return false;
  failed(EACCES);
  return true;
}

// The host path of a DOS path; a path that maps nowhere fails as missing.
bool host_path(const char* path, std::string& host) { return dos_host_path(path, host) || failed(ENOENT); }

int create(const char* path, uint16_t mode, int extra_flags) {
  std::string host;
  if (!host_path(path, host)) return -1;
  // O_EXCL fails on any file that is there: whether it is read-only then
  // only decides the reason. Without it the check must come first, as the
  // open would truncate.
  const bool exclusive = (extra_flags & O_EXCL) != 0;
  if (!exclusive && existing_read_only(host)) return -1;
  struct stat st;
  const int fd = open_host(host, O_RDWR | O_CREAT | extra_flags, host_mode(mode), st);
  if (fd < 0 && exclusive && last_error == EEXIST) existing_read_only(host);
  return fd < 0 ? -1 : register_fd(fd);
}

// Opens an existing file for writing without truncating it (open_host's
// flags and `st`), refusing a read-only file as DOS does even where the host
// would let this user write it.
int open_writable(const std::string& host, int flags, mode_t mode, struct stat& st) {
  const int fd = open_host(host, flags, mode, st);
  if (fd < 0 || !read_only(st)) return fd;
  close(fd);
  failed(EACCES);
  return -1;
}

bool write_all(int fd, const char* data, size_t count, size_t& written) {
  written = 0;
  while (written < count) {
    const ssize_t n = write(fd, data + written, count - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failed(n == 0 ? ENOSPC : errno);
    written += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int dos_open(const char* path) {
  std::string host;
  if (!host_path(path, host)) return -1;
  struct stat st;
  const int fd = open_writable(host, O_RDWR, 0, st);
  return fd < 0 ? -1 : register_fd(fd);
}

int dos_create(const char* path, uint16_t mode) { return create(path, mode, O_TRUNC); }

int dos_create_new(const char* path, uint16_t mode) { return create(path, mode, O_EXCL); }

int32_t dos_read(int handle, void* buffer, uint32_t count) {
  const int fd = fd_of(handle);
  if (fd < 0) return failed(EBADF), -1;
  if (count > INT32_MAX) count = INT32_MAX;
  uint32_t done = 0;
  while (done < count) {
    const ssize_t n = read(fd, static_cast<char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno), done > 0 ? static_cast<int32_t>(done) : -1;
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  return static_cast<int32_t>(done);
}

int32_t dos_write(int handle, const void* buffer, uint32_t count) {
  const int fd = fd_of(handle);
  if (fd < 0) return failed(EBADF), -1;
  if (count > INT32_MAX) count = INT32_MAX;
  size_t written = 0;
  if (!write_all(fd, static_cast<const char*>(buffer), count, written) && written == 0) return -1;
  return static_cast<int32_t>(written);
}

bool dos_commit(int handle) {
  const int fd = fd_of(handle);
  if (fd < 0) return failed(EBADF);
  return fsync(fd) == 0 || failed(errno);
}

bool dos_close(int handle) {
  const int fd = release(handle);
  if (fd < 0) return failed(EBADF);
  return close(fd) == 0 || failed(errno);
}

bool dos_exists(const char* path) {
  std::string host;
  struct stat st;
  return host_path(path, host) && (stat(host.c_str(), &st) == 0 || failed(errno));
}

bool dos_get_attributes(const char* path, uint16_t& attributes) {
  std::string host;
  struct stat st;
  if (!host_path(path, host)) return false;
  if (stat(host.c_str(), &st) != 0) return failed(errno);
  attributes = DOS_MODE_NORMAL;
  if (S_ISDIR(st.st_mode)) attributes |= DOS_ATTRIBUTE_DIRECTORY;
  if ((st.st_mode & S_IWUSR) == 0) attributes |= DOS_MODE_READ_ONLY;
  return true;
}

bool dos_delete(const char* path) {
  std::string host;
  struct stat st;
  if (!host_path(path, host)) return false;
  if (lstat(host.c_str(), &st) != 0) return failed(errno);
  if (S_ISDIR(st.st_mode)) return failed(EISDIR);
  if (read_only(st)) return failed(EACCES);
  return unlink(host.c_str()) == 0 || failed(errno);
}

bool dos_replace(const char* from, const char* to) {
  std::string host_from;
  std::string host_to;
  if (!host_path(from, host_from) || !host_path(to, host_to)) return false;
  return rename(host_from.c_str(), host_to.c_str()) == 0 || failed(errno);
}

bool dos_commit_directory_of(const char* path) {
  std::string host;
  if (!host_path(path, host)) return false;
  const size_t slash = host.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : host.substr(0, slash));
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failed(errno);
  const bool synced = fsync(fd) == 0 || failed(errno);
  close(fd);
  return synced;
}

bool dos_append_text(const char* path, const char* text) {
  std::string host;
  if (!host_path(path, host)) return false;
  // A file made here is taken away again if its first line cannot be
  // written: a failed line leaves no empty file behind.
  // `before` holds the size from before this line, to cut a short write off.
  bool created = false;
  struct stat before;
  int fd = open_writable(host, O_WRONLY | O_APPEND, 0, before);
  if (fd < 0 && last_error == ENOENT) {
    fd = open_host(host, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, 0666, before);
    created = fd >= 0;
    if (fd < 0 && last_error == EEXIST) fd = open_writable(host, O_WRONLY | O_APPEND, 0, before);
  }
  if (fd < 0) return false;
  // The text is converted first and handed over in one write, so lines
  // from a single call are never interleaved with other output.
  std::string stored;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n') stored += '\r';
    stored += *p;
  }
  size_t written = 0;
  const bool whole = write_all(fd, stored.data(), stored.size(), written);
  if (!whole) {
    // A line is there whole or not at all (a full disk stops it part way);
    // the reason is the write's, whatever the mending below leaves in errno.
    const int reason = last_error;
    if (created) {
      unlink(host.c_str());
    } else if (written > 0) {
      while (ftruncate(fd, before.st_size) != 0 && errno == EINTR) {
      }
    }
    last_error = reason;
  }
  close(fd);
  return whole;
}

int dos_delete_matching(const char* directory, const char* prefix, const char* suffix) {
  std::string host;
  if (!dos_host_path(directory, host)) return -1;
  DIR* listing = opendir(host.c_str());
  if (listing == nullptr) return -1;
  const std::string_view start(prefix);
  const std::string_view end(suffix);
  int deleted = 0;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (name.size() <= start.size() + end.size() || name.substr(0, start.size()) != start ||
        name.substr(name.size() - end.size()) != end)
      continue;
    const std::string path = host + "/" + entry->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || read_only(st)) continue;
    if (unlink(path.c_str()) == 0) ++deleted;
  }
  closedir(listing);
  return deleted;
}

int dos_last_error() { return last_error; }
