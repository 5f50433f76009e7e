// Case-insensitive lookups answered from a kept listing of the directory
// must give what a fresh read of the directory gives, whatever another
// process did to it between two lookups, however soon after the first.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/base/ascii_case.h"
#include "platform/dos/dos_path.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs `change` in a child process and waits for it.
void in_other_process(const std::function<void()>& change) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    change();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

void make_file(const std::string& path) {
  if (FILE* file = std::fopen(path.c_str(), "w")) std::fclose(file);
}

// What a lookup of `name` in `directory` must give, from the directory as it
// is now: the name itself when it exists, else the first in byte order that
// equals it ignoring case, else the name as written.
std::string read_afresh(const std::string& directory, const std::string& name) {
  struct stat st;
  if (lstat((directory + "/" + name).c_str(), &st) == 0) return name;
  std::string first;
  DIR* dir = opendir(directory.c_str());
  while (const dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
    const std::string candidate = entry->d_name;
    if (equal_ignoring_case(candidate, name) && (first.empty() || candidate < first)) first = candidate;
  }
  if (dir != nullptr) closedir(dir);
  return first.empty() ? name : first;
}

std::string looked_up(const char* dos_path) {
  std::string host;
  return dos_host_path(dos_path, host) ? host : "(fails)";
}

class DirectoryListingTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    std::filesystem::create_directory(at("inbox"));
    // A full directory, as after a few days of numbered names.
    for (int i = 0; i < 2000; ++i) make_file(at("inbox/old" + std::to_string(i) + ".gz"));
  }
};

struct ChangeCase {
  const char* what;
  std::vector<const char*> before;  // files in inbox/ at the first lookup
  std::function<void(const std::string& inbox)> change;
  const char* lookup;   // the DOS name looked up before and after the change
  const char* expected;  // host name in inbox/ after the change
};

TEST_F(DirectoryListingTest, AnotherProcessChangesTheDirectoryBetweenLookups) {
  const auto create = [](const char* name) { return [name](const std::string& d) { make_file(d + "/" + name); }; };
  const auto remove = [](const char* name) { return [name](const std::string& d) { unlink((d + "/" + name).c_str()); }; };
  const auto move = [](const char* from, const char* to) {
    return [from, to](const std::string& d) { rename((d + "/" + from).c_str(), (d + "/" + to).c_str()); };
  };
  const ChangeCase cases[] = {
      {"created in other case", {}, create("Report.TXT"), "REPORT.TXT", "Report.TXT"},
      {"removed", {"Report.TXT"}, remove("Report.TXT"), "REPORT.TXT", "REPORT.TXT"},
      {"renamed to other case", {"Report.TXT"}, move("Report.TXT", "report.txt"), "REPORT.TXT", "report.txt"},
      {"renamed away", {"Report.TXT"}, move("Report.TXT", "elsewhere.bak"), "report.txt", "report.txt"},
      {"renamed in", {"draft"}, move("draft", "rePORT.txt"), "REPORT.TXT", "rePORT.txt"},
      {"earlier in byte order added", {"Report.TXT"}, create("REPort.txt"), "report.txt", "REPort.txt"},
      {"earlier in byte order removed", {"REPort.txt", "Report.TXT"}, remove("REPort.txt"), "report.txt",
       "Report.TXT"},
      {"exact name added beside another case", {"Report.TXT"}, create("REPORT.TXT"), "REPORT.TXT", "REPORT.TXT"},
      {"hard link in other case", {"draft"},
       [](const std::string& d) { link((d + "/draft").c_str(), (d + "/Report.txt").c_str()); }, "REPORT.TXT",
       "Report.txt"},
      {"directory in other case", {}, [](const std::string& d) { mkdir((d + "/Report.TXT").c_str(), 0755); },
       "REPORT.TXT", "Report.TXT"},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string inbox = at("inbox");
    for (const char* name : c.before) make_file(inbox + "/" + name);
    const std::string dos = std::string("C:\\INBOX\\") + c.lookup;
    const std::string first = looked_up(dos.c_str());
    EXPECT_EQ(first, "inbox/" + read_afresh(inbox, c.lookup));
    in_other_process([&] { c.change(inbox); });
    EXPECT_EQ(looked_up(dos.c_str()), std::string("inbox/") + c.expected);

    // Leave only the old files for the next case.
    for (const auto& entry : std::filesystem::directory_iterator(inbox))
      if (entry.path().filename().string().rfind("old", 0) != 0) std::filesystem::remove_all(entry.path());
  }
}

// Changes made within the same clock tick as the lookup before them (as
// fast as a process can follow one with the other, many times over) are
// seen all the same: no answer may come from a listing older than the change.
TEST_F(DirectoryListingTest, ChangesWithinTheSameTickAreSeen) {
  const std::string inbox = at("inbox");
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(looked_up("C:\\INBOX\\NEWS0001.GZ"), "inbox/NEWS0001.GZ");
    make_file(inbox + "/news0001.gz");
    ASSERT_EQ(looked_up("C:\\INBOX\\NEWS0001.GZ"), "inbox/news0001.gz");
    ASSERT_EQ(rename((inbox + "/news0001.gz").c_str(), (inbox + "/News0001.gz").c_str()), 0);
    ASSERT_EQ(looked_up("C:\\INBOX\\NEWS0001.GZ"), "inbox/News0001.gz");
    ASSERT_EQ(unlink((inbox + "/News0001.gz").c_str()), 0);
  }
}

// A random run of creates, removes and renames of names that differ only
// in case, each lookup checked against a fresh read of the directory.
TEST_F(DirectoryListingTest, AgreesWithAFreshReadThroughRandomChanges) {
  const std::string inbox = at("inbox");
  const std::vector<std::string> names = {"a.txt", "A.txt", "a.TXT", "A.TXT", "b.txt", "B.TXT", "\xC3\xA9.txt"};
  std::mt19937 random(12345);
  for (int step = 0; step < 1500; ++step) {
    const std::string& name = names[random() % names.size()];
    const std::string& other = names[random() % names.size()];
    switch (random() % 3) {
      case 0:
        make_file(inbox + "/" + name);
        break;
      case 1:
        unlink((inbox + "/" + name).c_str());
        break;
      default:
        rename((inbox + "/" + name).c_str(), (inbox + "/" + other).c_str());
        break;
    }
    const std::string& wanted = names[random() % names.size()];
    std::string dos = "C:\\INBOX\\" + wanted;
    if (wanted[0] == '\xC3') dos = "C:\\INBOX\\\x82.txt";  // CP437 e-acute
    ASSERT_EQ(looked_up(dos.c_str()), "inbox/" + read_afresh(inbox, wanted)) << "step " << step;
  }
}

// A directory replaced under its name (moved away, another made) is looked
// up afresh, and so is one whose parent was renamed and replaced.
TEST_F(DirectoryListingTest, ReplacedDirectoryIsReadAgain) {
  make_file(at("inbox/Report.TXT"));
  ASSERT_EQ(looked_up("C:\\INBOX\\REPORT.TXT"), "inbox/Report.TXT");
  in_other_process([&] {
    rename(at("inbox").c_str(), at("gone").c_str());
    mkdir(at("inbox").c_str(), 0755);
    make_file(at("inbox/report.TXT"));
  });
  EXPECT_EQ(looked_up("C:\\INBOX\\REPORT.TXT"), "inbox/report.TXT");

  // Only the parent moves: the listing kept for top/inbox must not answer
  // for the new top/inbox.
  std::filesystem::create_directories(at("top/inbox"));
  ASSERT_EQ(looked_up("C:\\TOP\\INBOX\\TWO.TXT"), "top/inbox/TWO.TXT");
  in_other_process([&] {
    rename(at("top").c_str(), at("top-old").c_str());
    mkdir(at("top").c_str(), 0755);
    mkdir(at("top/inbox").c_str(), 0755);
    make_file(at("top/inbox/two.TXT"));
  });
  EXPECT_EQ(looked_up("C:\\TOP\\INBOX\\TWO.TXT"), "top/inbox/two.TXT");
}

// A child made by fork() that looks names up must not take the parent's
// news of changes away from it.
TEST_F(DirectoryListingTest, ForkedChildLeavesTheParentsListingInStep) {
  ASSERT_EQ(looked_up("C:\\INBOX\\LATE.TXT"), "inbox/LATE.TXT");
  make_file(at("inbox/Late.txt"));
  in_other_process([&] {
    if (looked_up("C:\\INBOX\\LATE.TXT") != "inbox/Late.txt") _exit(1);
  });
  EXPECT_EQ(looked_up("C:\\INBOX\\LATE.TXT"), "inbox/Late.txt");
}

}  // namespace
