#include "platform/dos/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/base/ascii_case.h"

namespace {

// Local, case-sensitive file systems, where every change to a directory,
// whoever makes it, reaches the directory's watch. Network and user-space
// file systems change behind the kernel's back; case-insensitive ones answer
// lstat() for a name in any case, which the listing would not.
constexpr uint32_t WATCHABLE_FILE_SYSTEMS[] = {
    0xEF53,      // ext2, ext3, ext4
    0x58465342,  // xfs
    0x9123683E,  // btrfs
    0x01021994,  // tmpfs
    0x858458F6,  // ramfs
    0xF2F52010,  // f2fs
    0x794C7630,  // overlayfs
    0x2FC12FC1,  // zfs
    0xCA451A4E,  // bcachefs
    0x3153464A,  // jfs
    0x52654973,  // reiserfs
    0x3434,      // nilfs
};

constexpr uint32_t WATCHED_CHANGES =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// A few directories at most are looked up in (the accepted types' and the
// logs'); the least recently used listing goes when there are more.
constexpr size_t LISTING_LIMIT = 16;

std::string folded(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = ascii_lower(c);
  return key;
}

struct Listing {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  int watch = -1;
  uint64_t last_used = 0;
  // Entries by their name in lower case; each list in byte order, so that
  // its first is the one a case-insensitive lookup picks.
  std::unordered_map<std::string, std::vector<std::string>> by_folded_name;
};

struct ListingState {
  std::mutex lock;
  int notifications = -1;
  bool notifications_failed = false;
  bool forked = false;
  uint64_t uses = 0;
  std::vector<Listing> listings;
};

ListingState state;

void add_name(Listing& listing, std::string_view name) {
  std::vector<std::string>& names = listing.by_folded_name[folded(name)];
  const auto at = std::lower_bound(names.begin(), names.end(), name);
  if (at == names.end() || *at != name) names.insert(at, std::string(name));
}

void remove_name(Listing& listing, std::string_view name) {
  const auto entry = listing.by_folded_name.find(folded(name));
  if (entry == listing.by_folded_name.end()) return;
  std::vector<std::string>& names = entry->second;
  const auto at = std::lower_bound(names.begin(), names.end(), name);
  if (at != names.end() && *at == name) names.erase(at);
  if (names.empty()) listing.by_folded_name.erase(entry);
}

// Removes the listing at `index`; the watch goes with the last listing that
// uses it (two paths can name one directory, and a directory has one watch).
void drop_listing(size_t index) {
  const int watch = state.listings[index].watch;
  state.listings.erase(state.listings.begin() + static_cast<std::ptrdiff_t>(index));
  for (const Listing& other : state.listings)
    if (other.watch == watch) return;
  if (watch >= 0) inotify_rm_watch(state.notifications, watch);
}

void drop_listings_of_watch(int watch, bool watch_gone) {
  for (size_t i = state.listings.size(); i-- > 0;) {
    if (state.listings[i].watch != watch) continue;
    if (watch_gone) state.listings[i].watch = -1;
    drop_listing(i);
  }
}

void drop_all_listings() {
  while (!state.listings.empty()) drop_listing(state.listings.size() - 1);
}

// A child made by fork() shares the parent's notification queue: it must not
// read from it (the parent would miss the changes), so it starts afresh.
void after_fork_in_child() {
  state.forked = true;
  state.lock.unlock();
}
void before_fork() { state.lock.lock(); }
void after_fork_in_parent() { state.lock.unlock(); }

bool notifications_ready() {
  if (state.forked) {
    state.forked = false;
    if (state.notifications >= 0) close(state.notifications);
    state.notifications = -1;
    state.notifications_failed = false;
    state.listings.clear();  // their watches belong to the parent's queue
  }
  if (state.notifications >= 0) return true;
  if (state.notifications_failed) return false;
  state.notifications = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state.notifications < 0) {
    state.notifications_failed = true;
    return false;
  }
  static bool fork_handlers_set = false;
  if (!fork_handlers_set) {
    pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
    fork_handlers_set = true;
  }
  return true;
}

// Applies every change the kernel has queued. One read takes the whole queue
// unless the buffer fills, so an idle directory costs one read() that finds
// nothing.
void apply_changes() {
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = read(state.notifications, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        drop_all_listings();
        continue;
      }
      if (event->mask & IN_IGNORED) {
        drop_listings_of_watch(event->wd, true);
        continue;
      }
      if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        drop_listings_of_watch(event->wd, false);
        continue;
      }
      const std::string_view name(event->len > 0 ? event->name : "");
      const std::string_view trimmed = name.substr(0, name.find('\0'));
      for (Listing& listing : state.listings) {
        if (listing.watch != event->wd) continue;
        if (event->mask & (IN_CREATE | IN_MOVED_TO)) add_name(listing, trimmed);
        if (event->mask & (IN_DELETE | IN_MOVED_FROM)) remove_name(listing, trimmed);
      }
    }
    if (static_cast<size_t>(got) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer) return;
  }
}

bool watchable(int directory_fd) {
  struct statfs file_system;
  if (fstatfs(directory_fd, &file_system) != 0) return false;
  const auto type = static_cast<uint32_t>(file_system.f_type);
  if (std::find(std::begin(WATCHABLE_FILE_SYSTEMS), std::end(WATCHABLE_FILE_SYSTEMS), type) ==
      std::end(WATCHABLE_FILE_SYSTEMS))
    return false;
  // A directory of ext4 or f2fs can be made case-insensitive on its own.
  int flags = 0;
  if (ioctl(directory_fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0) return false;
  return true;
}

// Reads `directory` into a new listing under a watch, or returns nullptr.
// The watch is set before the entries are read, on the very directory that
// is read (through its descriptor), and the changes queued meanwhile are
// applied afterwards: the last word on every name is then the kernel's.
Listing* read_listing(const std::string& directory, const struct stat& directory_status) {
  const int fd = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat opened;
  if (fstat(fd, &opened) != 0 || opened.st_dev != directory_status.st_dev ||
      opened.st_ino != directory_status.st_ino || !watchable(fd)) {
    close(fd);
    return nullptr;
  }
  const std::string through_descriptor = "/proc/self/fd/" + std::to_string(fd);
  const int watch = inotify_add_watch(state.notifications, through_descriptor.c_str(), WATCHED_CHANGES);
  DIR* entries = watch >= 0 ? fdopendir(fd) : nullptr;
  if (entries == nullptr) {
    close(fd);
    if (watch >= 0) {
      bool shared = false;
      for (const Listing& other : state.listings) shared = shared || other.watch == watch;
      if (!shared) inotify_rm_watch(state.notifications, watch);
    }
    return nullptr;
  }
  if (state.listings.size() >= LISTING_LIMIT) {
    size_t oldest = 0;
    for (size_t i = 1; i < state.listings.size(); ++i)
      if (state.listings[i].last_used < state.listings[oldest].last_used) oldest = i;
    drop_listing(oldest);
  }
  Listing listing;
  listing.path = directory;
  listing.device = opened.st_dev;
  listing.inode = opened.st_ino;
  listing.watch = watch;
  errno = 0;
  while (const dirent* entry = readdir(entries)) add_name(listing, entry->d_name);
  const bool complete = errno == 0;
  closedir(entries);
  if (!complete) {
    bool shared = false;
    for (const Listing& other : state.listings) shared = shared || other.watch == watch;
    if (!shared) inotify_rm_watch(state.notifications, watch);
    return nullptr;
  }
  state.listings.push_back(std::move(listing));
  const std::string path = directory;
  apply_changes();  // may drop listings, the new one too
  for (Listing& kept : state.listings)
    if (kept.path == path) return &kept;
  return nullptr;
}

Listing* listing_of(const std::string& directory, const struct stat& directory_status) {
  apply_changes();
  for (size_t i = 0; i < state.listings.size(); ++i) {
    Listing& listing = state.listings[i];
    if (listing.path != directory) continue;
    // The path may have come to name another directory (a parent renamed).
    if (listing.device == directory_status.st_dev && listing.inode == directory_status.st_ino) return &listing;
    drop_listing(i);
    break;
  }
  return read_listing(directory, directory_status);
}

}  // namespace

ListingAnswer listing_find(const std::string& directory, const struct stat& directory_status,
                           const std::string& name, std::string& found) {
  std::lock_guard<std::mutex> guard(state.lock);
  if (!notifications_ready()) return LISTING_UNKNOWN;
  Listing* listing = listing_of(directory, directory_status);
  if (listing == nullptr) return LISTING_UNKNOWN;
  listing->last_used = ++state.uses;
  const auto entry = listing->by_folded_name.find(folded(name));
  if (entry == listing->by_folded_name.end()) return LISTING_MISSING;
  const std::vector<std::string>& names = entry->second;
  if (std::binary_search(names.begin(), names.end(), name)) {
    found = name;
    return LISTING_FOUND;
  }
  // Handed out only while it is there: a stale answer could send a file to
  // a name that no longer exists instead of the one that does.
  const std::string& other_case = names.front();
  const std::string path = directory.empty() || directory == "." ? other_case
                           : directory.back() == '/'            ? directory + other_case
                                                                : directory + '/' + other_case;
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) {
    for (size_t i = 0; i < state.listings.size(); ++i)
      if (&state.listings[i] == listing) drop_listing(i);
    return LISTING_UNKNOWN;
  }
  found = other_case;
  return LISTING_FOUND;
}
