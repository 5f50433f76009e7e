#pragma once
// A temporary drive C: for a fuzz target that writes files. The directory is
// made once, removed when the process ends, mapped as drive C: and made the
// current directory; the directory the fuzzer started in is kept, since its
// corpus paths are relative to it and each input must return there.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_check.h"

struct FuzzDrive {
  std::string root;
  char started_in[4096];
};

inline FuzzDrive& fuzz_drive() {
  static FuzzDrive drive;
  return drive;
}

// Makes the drive on the first call (true then), does nothing after.
inline bool fuzz_drive_set_up(const char* name) {
  FuzzDrive& drive = fuzz_drive();
  if (!drive.root.empty()) return false;
  std::string pattern = std::string("/tmp/quarnel-fuzz-") + name + "-XXXXXX";
  FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
  drive.root = pattern;
  std::atexit([] { std::filesystem::remove_all(fuzz_drive().root); });
  FUZZ_CHECK(getcwd(drive.started_in, sizeof drive.started_in) != nullptr);
  FUZZ_CHECK(chdir(drive.root.c_str()) == 0);
  setenv("QUARNEL_DRIVE_C", drive.root.c_str(), 1);
  return true;
}
