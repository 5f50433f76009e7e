#include "platform/dos/dos_path.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

// The tree every case runs against (lower or mixed case, as a Linux user
// would make it):
//   quarnel/News/  quarnel/MAIL/  quarnel/Comm.DAT  quarnel/café/
//   Data/  DATA/   Comm.DAT
class DosPathTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    std::filesystem::create_directories(at("quarnel/News"));
    std::filesystem::create_directories(at("quarnel/MAIL"));
    std::filesystem::create_directories(at("quarnel/caf\xC3\xA9"));
    std::filesystem::create_directories(at("Data"));
    std::filesystem::create_directories(at("DATA"));
    write_bytes(at("quarnel/Comm.DAT"), "x");
    write_bytes(at("Comm.DAT"), "x");
  }
  void TearDown() override {
    unsetenv("QUARNEL_DRIVE_D");
    TempDirTest::TearDown();
  }
};

struct PathCase {
  const char* dos;
  const char* host;  // nullptr: the translation must fail; '@' stands for the test directory
};

// Each case through `translate` (dos_host_path or its as-written form): a
// failure leaves the host path untouched.
template <size_t N>
void expect_translations(const PathCase (&cases)[N], bool (*translate)(const char*, std::string&),
                         const std::string& test_directory) {
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.dos);
    std::string host = "unchanged";
    const bool ok = translate(c.dos, host);
    if (c.host == nullptr) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(host, "unchanged");
      continue;
    }
    std::string expected = c.host;
    if (expected[0] == '@') expected = test_directory + expected.substr(1);
    ASSERT_TRUE(ok);
    EXPECT_EQ(host, expected);
  }
}

TEST_F(DosPathTest, TranslatesDosPathsWithDrivesAndCaseInsensitiveComponents) {
  setenv("QUARNEL_DRIVE_D", at("quarnel").c_str(), 1);
  // A host path as a settings text would hold it: typed in capitals, with a
  // backslash and a file name appended by the program.
  const std::string host_dir = std::string(root_.string()) + "/QUARNEL\\NEWS\\x.gz";
  const PathCase cases[] = {
      {"C:\\QUARNEL\\NEWS", "quarnel/News"},
      {"c:\\quarnel\\news", "quarnel/News"},
      {"C:\\QUARNEL\\NEWS\\", "quarnel/News"},
      {"C:\\QUARNEL\\\\NEWS", "quarnel/News"},
      {"C:", "."},
      {"C:\\", "."},
      {"C:QUARNEL", "quarnel"},
      {"COMM.DAT", "Comm.DAT"},
      {"comm.dat", "Comm.DAT"},
      {"C:\\QUARNEL\\COMM.DAT", "quarnel/Comm.DAT"},
      {"quarnel\\mail\\NEW.BAG", "quarnel/MAIL/NEW.BAG"},       // new name kept as written
      {"C:\\QUARNEL\\NEWS\\News0000.GZ", "quarnel/News/News0000.GZ"},
      {"C:/QUARNEL/NEWS", "quarnel/News"},                      // DOS takes '/' too
      {"C:\\QUARNEL\\.\\NEWS\\..\\MAIL", "quarnel/MAIL"},
      {"C:\\QUARNEL\\..\\COMM.DAT", "Comm.DAT"},
      {"C:\\QUARNEL\\CAF\x82", "quarnel/caf\xC3\xA9"},            // CP437 0x82 is e-acute
      {"C:\\QUARNEL\\NEWS\\\x9C" "5.TXT", "quarnel/News/\xC2\xA3" "5.TXT"},  // pound sign
      {"C:\\QUARNEL\\NEWS\\A\x01.TXT", "quarnel/News/A\xE2\x98\xBA.TXT"},    // smiley glyph
      {"C:\\DATA", "DATA"},                                     // exact match wins
      {"C:\\Data", "Data"},
      {"C:\\data", "DATA"},                                     // else first in byte order
      {"D:\\NEWS", "@/quarnel/News"},
      {"d:", "@/quarnel"},
      {"/", "/"},
      // Failures: unmapped drives, missing directories on the way, a file
      // used as a directory, a final separator after a missing name, and
      // climbing above a drive's root or the current directory.
      {"E:\\NEWS", nullptr},
      {"A:", nullptr},
      {"B:\\X", nullptr},
      {"C:\\MISSING\\FILE.TXT", nullptr},
      {"C:\\MISSING\\", nullptr},
      {"C:\\QUARNEL\\COMM.DAT\\X", nullptr},
      {"C:\\QUARNEL\\COMM.DAT\\", nullptr},
      {"C:\\..\\ETC", nullptr},
      {"C:\\QUARNEL\\..\\..\\ETC", nullptr},
      {"..\\X", nullptr},
      {"D:\\..\\COMM.DAT", nullptr},
      {"/..", nullptr},
  };
  expect_translations(cases, dos_host_path, root_.string());

  std::string host;
  ASSERT_TRUE(dos_host_path(host_dir.c_str(), host));
  EXPECT_EQ(host, root_.string() + "/quarnel/News/x.gz");
}

// For a message about what could not be found: the directories that exist
// as found, the missing ones as written; only a path that names no place
// at all fails.
TEST_F(DosPathTest, AsWrittenKeepsMissingDirectoriesOnTheWay) {
  const PathCase cases[] = {
      {"C:\\QUARNEL\\NEWS\\X.GZ", "quarnel/News/X.GZ"},
      {"C:\\MISSING\\FILE.TXT", "MISSING/FILE.TXT"},
      {"quarnel\\Gone\\Deeper\\", "quarnel/Gone/Deeper"},
      {"C:\\QUARNEL\\COMM.DAT\\X", "quarnel/Comm.DAT/X"},
      {"E:\\NEWS", nullptr},
      {"C:\\..\\ETC", nullptr},
  };
  expect_translations(cases, dos_host_path_as_written, root_.string());
}

TEST_F(DosPathTest, DriveMappingFollowsTheEnvironment) {
  std::string host;
  // C: moves with its variable; an empty value means the default.
  setenv("QUARNEL_DRIVE_C", at("quarnel").c_str(), 1);
  ASSERT_TRUE(dos_host_path("C:\\NEWS", host));
  EXPECT_EQ(host, root_.string() + "/quarnel/News");
  setenv("QUARNEL_DRIVE_C", "", 1);
  ASSERT_TRUE(dos_host_path("C:\\QUARNEL", host));
  EXPECT_EQ(host, "quarnel");
  unsetenv("QUARNEL_DRIVE_C");

  // A drive whose directory is missing or is a file is as good as unmapped,
  // whatever the path names on it.
  for (const std::string& root : {at("nowhere"), at("Comm.DAT")}) {
    setenv("QUARNEL_DRIVE_D", root.c_str(), 1);
    for (const char* path : {"D:\\X", "D:\\SUB\\X", "D:\\", "D:"}) {
      EXPECT_FALSE(dos_host_path(path, host)) << root << " " << path;
      EXPECT_FALSE(dos_host_path_as_written(path, host)) << root << " " << path;
    }
  }

  // Bare names stay in the current directory even when C: is elsewhere.
  setenv("QUARNEL_DRIVE_C", at("quarnel/News").c_str(), 1);
  ASSERT_TRUE(dos_host_path("COMM.DAT", host));
  EXPECT_EQ(host, "Comm.DAT");
}

TEST_F(DosPathTest, EmptyOrNullPathIsTheCurrentDirectoryOrFails) {
  std::string host = "unchanged";
  EXPECT_FALSE(dos_host_path(nullptr, host));
  EXPECT_EQ(host, "unchanged");
  ASSERT_TRUE(dos_host_path("", host));
  EXPECT_EQ(host, ".");
}

}  // namespace

namespace {

// Two DOS paths name the same file when the one would open the other: the
// same host directory, however reached, and names equal ignoring case,
// whether the file exists yet or not.
TEST_F(DosPathTest, SameFileWhateverTheSpellingOfItsPath) {
  setenv("QUARNEL_DRIVE_D", at("quarnel").c_str(), 1);
  const struct {
    const char* first;
    const char* second;
    bool same;
  } cases[] = {
      {"COMM.DAT", "Comm.DAT", true},
      {"C:\\QUARNEL\\comm.dat", "D:\\Comm.DAT", true},
      {"C:\\quarnel\\news\\..\\COMM.DAT", "D:COMM.DAT", true},
      {"D:\\ferrors.dat", "C:\\QUARNEL\\FERRORS.DAT", true},  // neither exists yet
      {"D:\\ferrors.dat", "C:\\QUARNEL\\FERRORS.DA", false},
      {"D:\\Comm.DAT", "C:\\Comm.DAT", false},                 // another directory
      {"C:\\NOWHERE\\Comm.DAT", "C:\\NOWHERE\\Comm.DAT", false},  // no such directory
      // A directory named by ".", ".." or a final separator is the same
      // file as the directory named plainly.
      {"C:\\QUARNEL\\NEWS\\..", "C:\\quarnel", true},
      {"C:\\QUARNEL\\", "D:\\..\\Quarnel", false},  // ".." above a drive's root fails
      {"C:\\QUARNEL\\", "C:\\Quarnel", true},
      {"C:\\QUARNEL\\.", "C:QUARNEL", true},
      {"C:\\QUARNEL\\NEWS\\", "D:NEWS", true},
      {"C:\\QUARNEL\\NEWS\\", "D:MAIL", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos_same_file(c.first, c.second), c.same) << c.first << " / " << c.second;
    EXPECT_EQ(dos_same_file(c.second, c.first), c.same) << c.second << " / " << c.first;
    EXPECT_EQ(dos_same_file_as_any(c.first, {"C:\\NOWHERE\\X", "D:\\OTHER.DAT", c.second}), c.same)
        << c.first << " / any of ..., " << c.second;
  }
}

}  // namespace
