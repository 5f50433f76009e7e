// Delivery when the host cannot make a directory entry durable: fsync on a
// directory is made to fail for this test program (its own fsync stands in
// front of the C library's), everything else is the real disk.
#include <errno.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "pipeline_fixture.h"
#include "platform/console/console_screen.h"
#include "receiver/status_screen.h"

namespace {

std::atomic<bool> directory_sync_fails{false};

}  // namespace

extern "C" int fsync(int fd) {
  struct stat st;
  if (directory_sync_fails && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

using DirectorySyncTest = PipelineTest;

// After its rename the file is there whole under its name: it is delivered,
// counted and logged as written; the unsynced directory is a warning in the
// service log only.
TEST_F(DirectorySyncTest, AFailedDirectorySyncAfterTheRenameIsNoLostFile) {
  FILE* service_log = std::tmpfile();
  ASSERT_NE(service_log, nullptr);
  console_set_text_output(service_log);
  directory_sync_fails = true;
  const std::string body(30000, 'b');
  pipeline::source.bytes = pipeline::framed("NEWS", "ZIPA", "SYNCLESS.GZ     ", body);
  run_until_idle();
  directory_sync_fails = false;
  console_set_text_output(nullptr);

  EXPECT_TRUE(read_bytes(at("NEWS/NEWS0000.GZ")) == body) << "the file is not there whole";
  EXPECT_EQ(files_written, 1);
  EXPECT_EQ(file_errors, 0);
  EXPECT_STREQ(last_error_text(), "");
  EXPECT_EQ(stats(), "12:34:56 NEWS ZIPA SYNCLESS.GZ      030000\r\n");
  EXPECT_FALSE(std::filesystem::exists(at("LOGS/ferrors.dat")));
  if (console_headless()) {
    std::rewind(service_log);
    char line[256] = "";
    std::string said;
    while (std::fgets(line, sizeof line, service_log) != nullptr) said += line;
    EXPECT_NE(said.find("Warning: the directory entry of NEWS\\NEWS0000.GZ is not yet safe on disk"),
              std::string::npos)
        << said;
  }
  std::fclose(service_log);
}

}  // namespace
