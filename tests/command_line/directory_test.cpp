// -C DIR: qrprep and the receiver, started from elsewhere, work in DIR.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "one_file_sender.h"
#include "tests/support/temp_dir.h"
#include "tests/support/program_runner.h"

namespace {

namespace fs = std::filesystem;

// After each test, stops the one-file sender and clears QUARNEL_COM1, so a failed test leaves
// neither behind for the next.
class WorkingDirectory : public TempDirTest {
 protected:
  void TearDown() override {
    stop_one_file_sender(sender_);
    unsetenv("QUARNEL_COM1");
    TempDirTest::TearDown();
  }

  // Splits the text at line ends. A last line without a line end is still kept, and an empty text
  // gives no lines.
  std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  OneFileSender sender_;
};

TEST_F(WorkingDirectory, QrprepPreparesTheDirectoryGivenAndListsHostPaths) {
  fs::create_directory(at("station"));
  const std::string station = fs::canonical(at("station")).string();
  RunningProgram prep;
  // The relative "station" must appear in the listing as the canonical absolute path computed
  // above.
  ASSERT_TRUE(start_program({QRPREP_PROGRAM, "-C", "station"}, at("out"), at("err"), prep));
  ASSERT_EQ(wait_program(prep, 20000), 0) << read_text_file(at("err"));

  const std::vector<std::string> listed = lines_of(read_text_file(at("out")));
  ASSERT_GE(listed.size(), 4u);
  // The two settings files come first, in this order; the rest may come in any order but must
  // include the NEWS directory.
  EXPECT_EQ(listed[0], station + "/Comm.DAT");
  EXPECT_EQ(listed[1], station + "/filedat.DAT");
  EXPECT_NE(std::find(listed.begin(), listed.end(), station + "/QUARNEL/NEWS"), listed.end());
  for (const std::string& path : listed) {
    SCOPED_TRACE(path);
    // rfind at position 0 is a prefix test: each listed path must lie under the station directory
    // and exist.
    EXPECT_EQ(path.rfind(station + "/", 0), 0u);
    EXPECT_TRUE(fs::exists(path));
  }
  // Nothing is made in the test root outside station.
  EXPECT_FALSE(fs::exists(at("Comm.DAT")));
  EXPECT_FALSE(fs::exists(at("QUARNEL")));
}

// The settings, drive C:, the delivered file and the statistics file are all
// in the directory given, though the receiver was started in another one.
TEST_F(WorkingDirectory, ReceiverRunsHeadlessInTheDirectoryGiven) {
  fs::create_directory(at("station"));
  RunningProgram prep;
  ASSERT_TRUE(start_program({QRPREP_PROGRAM, "-C", "station"}, at("prep.out"), at("prep.err"), prep));
  ASSERT_EQ(wait_program(prep, 20000), 0);

  ASSERT_TRUE(start_one_file_sender(root_.string(), at("station/QUARNEL/quarnel.sta"), sender_));
  // Hands the sender's line to the receiver through QUARNEL_COM1; TearDown clears it.
  setenv("QUARNEL_COM1", sender_.line.c_str(), 1);

  RunningProgram receiver;
  // Here -C gets an absolute path, unlike the qrprep test.
  ASSERT_TRUE(start_program({QUARNEL_PROGRAM, "--headless", "-C", at("station")}, at("out"), at("err"), receiver));
  // Waits up to 30 s for the delivery line, then stops the receiver with SIGTERM and expects exit
  // status 0. The delivery is asserted only after the receiver is stopped, so a failed wait still
  // ends the process.
  const bool written = wait_for_text(at("out"), "file written path=", 30000);
  kill(receiver.pid, SIGTERM);
  EXPECT_EQ(wait_program(receiver, 20000), 0);
  ASSERT_TRUE(written) << read_text_file(at("out")) << read_text_file(at("err"));
  EXPECT_NE(read_text_file(at("out")).find("Quarnel Terminated Properly"), std::string::npos);

  std::vector<fs::path> delivered;
  // Exactly one file must arrive in NEWS, byte for byte the sender's body; its name is not
  // checked.
  for (const auto& entry : fs::directory_iterator(at("station/QUARNEL/NEWS"))) delivered.push_back(entry.path());
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(read_bytes(delivered[0].string()), sender_.body);
  EXPECT_NE(read_bytes(at("station/QUARNEL/quarnel.sta")).find("Quarnel Started"), std::string::npos);
  // As in the qrprep test, nothing lands in the root's QUARNEL.
  EXPECT_FALSE(fs::exists(at("QUARNEL")));
}

}  // namespace
