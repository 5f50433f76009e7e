#include "platform/dos/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/base/ascii_case.h"
#include "platform/base/host_file.h"
#include "platform/dos/cp437.h"
#include "platform/dos/directory_listing.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// "X:" at the start of a path.
bool has_drive_letter(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::string join(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory == ".") return name;
  if (directory.back() == '/') return directory + name;
  return directory + '/' + name;
}

// Fills `st` as stat() does.
bool is_directory(const std::string& path, struct stat& st) {
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of `directory` (whose stat() is `directory_status`, nullptr when
// that failed) that `name` names: itself when it exists as written,
// otherwise the first (in byte order) that equals it ignoring case. The
// directory's kept listing answers where there is one; else the directory is
// read.
bool find_entry(const std::string& directory, const struct stat* directory_status, const std::string& name,
                std::string& found) {
  if (directory_status != nullptr) {
    const ListingAnswer answer = listing_find(directory, *directory_status, name, found);
    if (answer != LISTING_UNKNOWN) return answer == LISTING_FOUND;
  }
  struct stat st;
  if (lstat(join(directory, name).c_str(), &st) == 0) {
    found = name;
    return true;
  }
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return false;
  bool any = false;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view candidate(entry->d_name);
    if (!equal_ignoring_case(candidate, name)) continue;
    if (!any || candidate < std::string_view(found)) found = std::string(candidate);
    any = true;
  }
  closedir(dir);
  return any;
}

// Host directory of a drive letter, or false when the letter is not mapped.
// Whether it is a directory is for the caller to find out.
bool drive_root(char letter, std::string& root) {
  letter = static_cast<char>(letter & ~0x20);
  if (letter < 'C' || letter > 'Z') return false;
  const std::string variable = std::string("QUARNEL_DRIVE_") + letter;
  const char* value = std::getenv(variable.c_str());
  if (value != nullptr && value[0] != '\0') {
    root = value;
  } else if (letter == 'C') {
    root = ".";
  } else {
    return false;
  }
  return true;
}

// dos_host_path, which also hands out the stat() of the directory that
// holds the final name when it was taken on the way (`holder_known`).
// as_written: a missing directory on the way is kept as written instead of
// failing the whole path.
bool resolve(const char* dos_path, std::string& host_path, struct stat& holder, bool& holder_known,
             bool as_written = false) {
  holder_known = false;
  if (dos_path == nullptr) return false;
  std::string_view rest(dos_path);
  std::string base;
  // The stat() of `path` below, once taken.
  struct stat path_status;
  bool path_status_known = false;
  // A drive's root must be a directory; an entry found in it shows that it
  // is one without a stat() of its own.
  bool root_checked = true;
  if (!rest.empty() && rest.front() == '/') {
    base = "/";
  } else if (has_drive_letter(rest)) {
    if (!drive_root(rest[0], base)) return false;
    root_checked = false;
    rest.remove_prefix(2);
  } else {
    base = ".";
  }

  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = start;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    if (end > start) parts.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  const bool ends_in_separator = !rest.empty() && is_separator(rest.back());

  // Resolved components below the base; ".." takes one off again.
  std::vector<std::string> resolved;
  std::string path = base;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const std::string_view part = parts[i];
    if (part == ".") continue;
    if (part == "..") {
      if (resolved.empty()) return false;
      resolved.pop_back();
    } else {
      const std::string name = cp437_to_utf8(part);
      const bool directory_expected = !last || ends_in_separator;
      // A directory on the way that exists as written needs no lookup: its
      // stat() says both that it is there and that it is a directory, and
      // the directory holding it need not be looked at.
      struct stat exact;
      std::string found;
      if (directory_expected && stat(join(path, name).c_str(), &exact) == 0) {
        if (!S_ISDIR(exact.st_mode) && !as_written) return false;
        resolved.push_back(name);
        path = join(path, name);
        path_status = exact;
        path_status_known = true;
        root_checked = true;
        continue;
      }
      if (!path_status_known) {
        path_status_known = stat(path.c_str(), &path_status) == 0;
        if (!root_checked && !(path_status_known && S_ISDIR(path_status.st_mode))) return false;
        root_checked = true;
      }
      if (last && !ends_in_separator && path_status_known) {
        holder = path_status;
        holder_known = true;
      }
      if (find_entry(path, path_status_known ? &path_status : nullptr, name, found)) {
        resolved.push_back(found);
      } else if (!directory_expected || as_written) {
        resolved.push_back(name);
      } else {
        return false;
      }
    }
    path = base;
    for (const std::string& component : resolved) path = join(path, component);
    path_status_known = false;
    if (!last || ends_in_separator) {
      path_status_known = is_directory(path, path_status);
      if (!path_status_known && !as_written) return false;
    }
  }
  if (!root_checked && !is_directory(base, path_status)) return false;
  host_path = path;
  return true;
}

// The directory (device and inode) that a DOS path's file is in, and its
// name there.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;
};

bool identity_of(const char* dos_path, FileIdentity& identity) {
  std::string host;
  struct stat holder;
  bool holder_known = false;
  if (!resolve(dos_path, host, holder, holder_known)) return false;
  const size_t slash = host.rfind('/');
  identity.name = slash == std::string::npos ? host : host.substr(slash + 1);
  if (!holder_known) {
    const std::string directory = slash == std::string::npos ? "." : host.substr(0, slash == 0 ? 1 : slash);
    if (stat(directory.c_str(), &holder) != 0) return false;
  }
  identity.device = holder.st_dev;
  identity.inode = holder.st_ino;
  return true;
}

bool same_file(const FileIdentity& first, const FileIdentity& second) {
  return first.device == second.device && first.inode == second.inode &&
         equal_ignoring_case(first.name, second.name);
}

// The last component of a DOS path when it names the file itself (not ".",
// ".." nor followed by a separator), as a host name: whatever a lookup
// finds for it differs from it in letter case at most.
bool final_name(const char* dos_path, std::string& name) {
  if (dos_path == nullptr) return false;
  std::string_view rest(dos_path);
  if (has_drive_letter(rest)) rest.remove_prefix(2);
  if (rest.empty() || is_separator(rest.back())) return false;
  size_t start = rest.size();
  while (start > 0 && !is_separator(rest[start - 1])) --start;
  const std::string_view last = rest.substr(start);
  if (last == "." || last == "..") return false;
  name = cp437_to_utf8(last);
  return true;
}

// Paths whose final names differ other than in case cannot name one file:
// that needs no lookup.
bool names_differ(const char* first, const char* second) {
  std::string first_name;
  std::string second_name;
  return final_name(first, first_name) && final_name(second, second_name) &&
         !equal_ignoring_case(first_name, second_name);
}

}  // namespace

bool dos_host_path(const char* dos_path, std::string& host_path) {
  struct stat holder;
  bool holder_known = false;
  return resolve(dos_path, host_path, holder, holder_known);
}

bool dos_host_path_as_written(const char* dos_path, std::string& host_path) {
  struct stat holder;
  bool holder_known = false;
  return resolve(dos_path, host_path, holder, holder_known, true);
}

bool dos_same_file(const char* first, const char* second) {
  if (names_differ(first, second)) return false;
  FileIdentity first_identity;
  FileIdentity second_identity;
  return identity_of(first, first_identity) && identity_of(second, second_identity) &&
         same_file(first_identity, second_identity);
}

bool dos_same_file_as_any(const char* path, std::initializer_list<const char*> others) {
  FileIdentity identity;
  bool looked_up = false;
  for (const char* other : others) {
    if (names_differ(path, other)) continue;
    if (!looked_up && !identity_of(path, identity)) return false;
    looked_up = true;
    FileIdentity other_identity;
    if (identity_of(other, other_identity) && same_file(identity, other_identity)) return true;
  }
  return false;
}

std::string dos_absolute_host_path(const char* dos_path) {
  std::string host;
  if (!dos_host_path_as_written(dos_path, host)) return dos_path;
  if (host == ".") return host_current_directory();
  if (host.rfind("./", 0) == 0) host.erase(0, 2);
  return host[0] == '/' ? host : host_current_directory() + "/" + host;
}
