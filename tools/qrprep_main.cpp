// qrprep: makes the current directory ready for the receiver. Writes the
// default Comm.DAT and filedat.DAT unless they exist and creates every
// directory they name (QUARNEL_DRIVE_C says where drive C: is).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/receiver_directory.h"

int main(int argc, char* argv[]) {
  if (argc > 1) {
    std::fputs(std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0
                   ? "usage: qrprep\nWrites the default Comm.DAT and filedat.DAT into the current directory\n"
                     "unless they exist, and makes every directory they name.\n"
                   : "qrprep: takes no arguments (see --help)\n",
               stderr);
    return std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ? 0 : 1;
  }
  std::vector<std::string> made;
  std::string error;
  if (!prepare_receiver_directory(made, error)) {
    std::fprintf(stderr, "qrprep: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& directory : made) std::printf("%s\n", directory.c_str());
  return 0;
}
