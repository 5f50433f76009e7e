// The stored name of a broadcast file and DOS path resolution.
//
// Input: a rule byte (bit 0-1: numbered, keep-the-name with ZIPB, keep-the-
// name; bit 2: the type's directory is the one of the settings files or the
// one of the logs), the header's type (4), code (4) and name (16 bytes, cut at
// a zero byte), a suffix (3), then a DOS path to resolve.
// Checks: the stored file lies in the type's directory and is none of the
// receiver's own files (settings, statistics, failed-files list); a resolved
// path without a host root never climbs above the drive or the current
// directory, and an unmapped drive resolves to nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_drive.h"
#include "platform/dos/dos_path.h"
#include "receiver/delivery.h"
#include "receiver/run_log.h"
#include "settings/settings_in_memory.h"

namespace {

void set_up_once() {
  if (!fuzz_drive_set_up("names")) return;
  const std::string& root = fuzz_drive().root;
  for (const char* letter : {"D", "E", "Z"}) unsetenv((std::string("QUARNEL_DRIVE_") + letter).c_str());
  std::filesystem::create_directory(root + "/LOGS");
  for (const char* own : {"Comm.DAT", "filedat.DAT", "LOGS/quarnel.sta"})
    std::ofstream(root + "/" + own) << "own";
  std::snprintf(comm_settings.stats_dir, sizeof comm_settings.stats_dir, "C:\\LOGS");
  std::snprintf(comm_settings.failed_list_dir, sizeof comm_settings.failed_list_dir, "LOGS");
}

bool same_directory(const std::string& first, const std::string& second) {
  struct stat a;
  struct stat b;
  return stat(first.c_str(), &a) == 0 && stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

void check_stored_name(const uint8_t* data, size_t size) {
  if (size < 1 + 4 + 4 + 16 + 3) return;
  const uint8_t rule = data[0];
  file_record header{};
  copy_field(header.type, reinterpret_cast<const char*>(data + 1), 4);
  copy_field(header.variant, reinterpret_cast<const char*>(data + 5), 4);
  copy_field(header.name, reinterpret_cast<const char*>(data + 9), 16);
  FileTypeEntry entry{};
  std::memcpy(entry.file_type, "TYPE", 4);
  switch (rule & 3) {
    case 0: copy_field(entry.suffix, reinterpret_cast<const char*>(data + 25), 3); break;
    case 1: std::memcpy(entry.suffix, "XXX", 3); std::memcpy(header.variant, "ZIPB", 4); break;
    default: std::memcpy(entry.suffix, "XXX", 3); break;
  }
  if (rule & 3 && entry.suffix[0] == '\0') std::memcpy(entry.suffix, "XXX", 3);
  std::snprintf(entry.path, sizeof entry.path, "%s", (rule & 4) ? "C:\\" : "C:\\LOGS");

  Destination destination;
  choose_destination(destination, entry, header);
  const std::string name = destination.name;
  FUZZ_CHECK(!name.empty() && name.size() < FILE_NAME_SIZE);
  FUZZ_CHECK(name.find_first_of("/\\:") == std::string::npos);
  for (const char c : name) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  FUZZ_CHECK(name.find_first_not_of('.') != std::string::npos);

  std::string directory_host;
  std::string file_host;
  FUZZ_CHECK(dos_host_path(destination.directory, directory_host));
  FUZZ_CHECK(dos_host_path(destination.path, file_host));
  const size_t slash = file_host.rfind('/');
  FUZZ_CHECK(slash != std::string::npos);
  FUZZ_CHECK(same_directory(file_host.substr(0, slash == 0 ? 1 : slash), directory_host));

  char own[PATH_SIZE];
  log_file_path(own, comm_settings.stats_dir, STATISTICS_FILE);
  FUZZ_CHECK(!dos_same_file(destination.path, own));
  log_file_path(own, comm_settings.failed_list_dir, FAILED_FILES_LIST);
  FUZZ_CHECK(!dos_same_file(destination.path, own));
  FUZZ_CHECK(!dos_same_file(destination.path, COMM_SETTINGS_FILE_NAME));
  FUZZ_CHECK(!dos_same_file(destination.path, FILE_TYPES_FILE_NAME));
}

void check_path(const uint8_t* data, size_t size) {
  std::string path(reinterpret_cast<const char*>(data), size);
  path = path.substr(0, path.find('\0'));
  if (path.empty() || path[0] == '/') return;  // a host path stands as it is
  std::string host;
  if (!dos_host_path(path.c_str(), host)) return;
  const char letter = static_cast<char>(path[0] & ~0x20);
  const bool other_drive = path.size() >= 2 && path[1] == ':' && letter >= 'A' && letter <= 'Z' && letter != 'C';
  FUZZ_CHECK(!other_drive);
  const std::string& root = fuzz_drive().root;
  FUZZ_CHECK(host[0] != '/' || host == root || host.compare(0, root.size() + 1, root + "/") == 0);
  for (size_t at = 0; at != std::string::npos;) {
    const size_t end = host.find('/', at);
    FUZZ_CHECK(host.substr(at, end == std::string::npos ? std::string::npos : end - at) != "..");
    at = end == std::string::npos ? end : end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  set_up_once();
  FUZZ_CHECK(chdir(fuzz_drive().root.c_str()) == 0);
  file_sequence = static_cast<int16_t>(size > 0 ? data[0] * 40 : 0);
  check_stored_name(data, size);
  if (size > 28) check_path(data + 28, size - 28);
  FUZZ_CHECK(chdir(fuzz_drive().started_in) == 0);
  return 0;
}
