/*
 * Checks prepare_receiver_directory, which writes default settings files where none exist and
 * makes every directory the settings name. It also checks make_dos_directory, which maps a DOS
 * path onto the test directory. C: stands for the test's temporary directory, and the made list
 * reports new directories in DOS form, in the order they were made.
 */
#include "tools/receiver_directory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "settings/settings.h"
#include "tests/support/temp_dir.h"

namespace {

class ReceiverDirectory : public TempDirTest {};

TEST_F(ReceiverDirectory, FreshDirectoryGetsDefaultsAndEveryDirectoryTheyName) {
  std::vector<std::string> made;
  std::string error;
  ASSERT_TRUE(prepare_receiver_directory(made, error)) << error;
  EXPECT_EQ(read_bytes(at("Comm.DAT")).size(), COMM_SETTINGS_SIZE);
  EXPECT_EQ(read_bytes(at("filedat.DAT")).size(), FILE_TYPE_TABLE_SIZE);
  for (const char* directory : {"QUARNEL", "QUARNEL/NEWS", "QUARNEL/MAIL", "QUARNEL/FIDO", "QUARNEL/RIME"}) {
    EXPECT_TRUE(std::filesystem::is_directory(at(directory))) << directory;
  }
  const std::vector<std::string> expected = {"C:\\QUARNEL", "C:\\QUARNEL\\NEWS", "C:\\QUARNEL\\MAIL",
                                             "C:\\QUARNEL\\FIDO", "C:\\QUARNEL\\RIME"};
  EXPECT_EQ(made, expected);
}

TEST_F(ReceiverDirectory, ExistingSettingsAreKeptAndTheirDirectoriesMade) {
  write_default_comm_settings();
  CommSettings comm = default_comm_settings();
  std::strcpy(comm.stats_dir, "C:\\logs\\deep\\");
  // The trailing blank is dropped when the directory is made, as LOGS/failed below shows.
  std::strcpy(comm.failed_list_dir, "c:\\LOGS\\failed ");
  ASSERT_TRUE(save_comm_settings(comm));
  std::filesystem::create_directories(at("QUARNEL"));  // already there: kept
  std::vector<std::string> made;
  std::string error;
  ASSERT_TRUE(prepare_receiver_directory(made, error)) << error;
  CommSettings loaded{};
  ASSERT_TRUE(load_comm_settings(loaded));
  EXPECT_STREQ(loaded.stats_dir, "C:\\logs\\deep\\");
  // The failed-files directory comes first and makes LOGS; the statistics
  // directory then finds it without regard to case.
  EXPECT_TRUE(std::filesystem::is_directory(at("LOGS/failed")));
  EXPECT_TRUE(std::filesystem::is_directory(at("LOGS/deep")));
  EXPECT_FALSE(std::filesystem::exists(at("logs")));
}

TEST_F(ReceiverDirectory, UnmappedDriveIsRefused) {
  std::string error;
  // Q: is not mapped, so the path is refused and the error names the drive.
  EXPECT_FALSE(make_dos_directory("Q:\\QUARNEL", error));
  EXPECT_NE(error.find("Q:"), std::string::npos) << error;
}

}  // namespace
