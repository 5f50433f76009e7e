/*
 * Gets the receiver's directories made from its own settings. prepare_receiver_directory writes
 * the default settings files, reads them back, and gathers the failed-list and stats directories
 * and the path of each file type entry that has both a type and a path. make_dos_directory then
 * walks each DOS path one backslash at a time and makes every host directory that is missing. The
 * paths made are reported in the order met, each once.
 */
#include "tools/receiver_directory.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/dos/dos_path.h"
#include "settings/settings.h"

bool make_dos_directory(const std::string& dos_path, std::string& error) {
  // One component at a time: the path mapping resolves a missing last
  // component as written, but not a missing directory on the way.
  for (size_t at = 0; at <= dos_path.size(); ++at) {
    const bool end = at == dos_path.size();
    if (!end && dos_path[at] != '\\') continue;
    const std::string prefix = dos_path.substr(0, at);
    // For "C:\LOGS\IN" the prefixes tried are "C:\LOGS" and then "C:\LOGS\IN"; the bare drive "C:"
    // and the empty text before a leading backslash name nothing to make.
    if (prefix.empty() || (prefix.size() == 2 && prefix[1] == ':')) continue;
    std::string host;
    if (!dos_host_path(prefix.c_str(), host)) {
      error = "cannot map " + prefix + " to a host directory (is its drive mapped?)";
      return false;
    }
    struct stat info;
    // A directory already there is kept; anything else at that path makes mkdir fail, and its
    // reason is returned.
    if (stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    if (mkdir(host.c_str(), 0755) != 0) {
      error = "cannot make " + host + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

bool prepare_receiver_directory(std::vector<std::string>& made, std::string& error) {
  write_default_comm_settings();
  write_default_file_types();
  CommSettings comm{};
  FileTypeTable types{};
  if (!load_comm_settings(comm) || !load_file_types(types)) {
    error = "the settings files cannot be read";
    return false;
  }
  cut_unterminated_fields(comm);
  cut_unterminated_fields(types);
  std::vector<std::string> directories;
  strip_blanks(comm.failed_list_dir);
  strip_blanks(comm.stats_dir);
  directories.push_back(comm.failed_list_dir);
  directories.push_back(comm.stats_dir);
  for (FileTypeEntry& entry : types.entry) {
    strip_blanks(entry.file_type);
    strip_blanks(entry.path);
    if (entry.file_type[0] != '\0' && entry.path[0] != '\0') directories.push_back(entry.path);
  }
  for (std::string& directory : directories) {
    while (directory.size() > 1 && directory.back() == '\\') directory.pop_back();
    if (directory.empty()) continue;
    if (!make_dos_directory(directory, error)) return false;
    bool listed = false;
    for (const std::string& m : made) listed = listed || m == directory;
    if (!listed) made.push_back(directory);
  }
  return true;
}
