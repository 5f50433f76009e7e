/*
 * Checks the sender's option handling through three entry points: complete_label, which fills a
 * frame label's missing type, variant and name from a file path; parse_sender_arguments, which
 * turns a command line into per-file settings and global options; and the --list file reader. Each
 * test uses only the shown public calls and compares the resulting SenderOptions and FrameLabel
 * fields. The fixture gives each test its own scratch directory and builds a real argv for the
 * parser.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/sender.h"

namespace {

TEST(SenderLabel, MissingFieldsComeFromTheFileName) {
  // A case whose expected type is empty must be refused with an error message. Other cases must
  // succeed with all three fields matching. In the third case the name is cut to its first 16
  // characters, giving "a.very-long-file".
  struct Case {
    const char* path;
    FrameLabel given;
    FrameLabel expected;  // type empty: refused
  } cases[] = {
      {"/data/weather.news", {}, {"NEWS", "NONE", "weather.news"}},
      {"digest.Mail", {"", "ZIPB", ""}, {"MAIL", "ZIPB", "digest.Mail"}},
      {"dir/a.very-long-file-name.fido", {}, {"FIDO", "NONE", "a.very-long-file"}},
      {"noextension", {"STAT", "", ""}, {"STAT", "NONE", "noextension"}},
      {"x.news", {"RIME", "ABCD", "ABCDFILENAME.ZIP"}, {"RIME", "ABCD", "ABCDFILENAME.ZIP"}},
      {"noextension", {}, {}},
      {"archive.tar.gzipped", {}, {}},
      {"x.news", {"TOOLONG", "", ""}, {}},
      {"x.news", {"", "", "seventeen chars.."}, {}},
  };
  for (const Case& c : cases) {
    // The label is copied so that complete_label can fill in the copy while the table entry stays
    // untouched.
    FrameLabel label = c.given;
    std::string error;
    const bool done = complete_label(c.path, label, error);
    if (c.expected.type.empty()) {
      EXPECT_FALSE(done) << c.path;
      EXPECT_FALSE(error.empty());
      continue;
    }
    ASSERT_TRUE(done) << c.path << ": " << error;
    EXPECT_EQ(label.type, c.expected.type) << c.path;
    EXPECT_EQ(label.variant, c.expected.variant) << c.path;
    EXPECT_EQ(label.name, c.expected.name) << c.path;
  }
}

class SenderArguments : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name go into the directory name, so concurrent runs and
    // different tests never share a directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("qrsend_args_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The words are taken by value because argv points into their buffers, so they must stay alive
  // until the parse returns. "qrsend" is put in front as argv[0], and a trailing nullptr ends
  // argv; the count passed excludes that nullptr.
  bool parse(std::vector<std::string> words, SenderOptions& options, std::string& error) {
    std::vector<char*> argv;
    words.insert(words.begin(), "qrsend");
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return parse_sender_arguments(static_cast<int>(words.size()), argv.data(), options, error);
  }

  std::filesystem::path dir_;
};

// -t and -v carry on to every later file until they are replaced, so c.bin keeps ZIPB. -n and
// --inject affect only the next file, a.bin. Global options are still read when they come after
// the file names. The "all=0.3" fault setting is expected to give WRONG_KIND a share of 0.05.
TEST_F(SenderArguments, TypeAndCodeStayNameAndFaultApplyToOneFile) {
  SenderOptions options;
  std::string error;
  ASSERT_TRUE(parse({"-t", "NEWS", "-v", "ZIPB", "-n", "ABCDFILENAME.ZIP", "--inject", "other-name", "a.bin",
                     "b.bin", "-t", "MAIL", "c.bin", "--noise", "3-9", "--fault", "all=0.3", "-o", "pty:/tmp/x",
                     "--baud", "19200", "--repeat", "0"},
                    options, error))
      << error;
  ASSERT_EQ(options.files.size(), 3u);
  EXPECT_EQ(options.files[0].label.name, "ABCDFILENAME.ZIP");
  EXPECT_TRUE(options.files[0].fault_forced);
  EXPECT_EQ(options.files[0].fault, FaultKind::OTHER_NAME);
  EXPECT_EQ(options.files[1].label.type, "NEWS");
  EXPECT_EQ(options.files[1].label.variant, "ZIPB");
  EXPECT_EQ(options.files[1].label.name, "b.bin");
  EXPECT_FALSE(options.files[1].fault_forced);
  EXPECT_EQ(options.files[2].label.type, "MAIL");
  EXPECT_EQ(options.files[2].label.variant, "ZIPB");
  EXPECT_EQ(options.noise_min, 3u);
  EXPECT_EQ(options.noise_max, 9u);
  EXPECT_EQ(options.destination, "pty:/tmp/x");
  EXPECT_EQ(options.baud, 19200u);
  EXPECT_EQ(options.repeat, 0u);
  EXPECT_DOUBLE_EQ(options.rates.share[static_cast<int>(FaultKind::WRONG_KIND)], 0.05);
}

// Each entry is a full command line after argv[0]. Every one must fail and come with a non-empty
// reason. The first word is streamed with the failure, so the case that failed can be identified.
TEST_F(SenderArguments, MistakesAreRefusedWithAReason) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--noise", "9-3", "a.news"},
      {"--baud", "fast", "a.news"},
      {"--inject", "nosuch", "a.news"},
      {"a.news", "-n", "dangling"},
      {"--flow", "xon", "a.news"},
      {"--bogus", "a.news"},
      {"a.news", "--baud"},
      {"noextension"},
      {"--record", "pty"},
      {"--record", "pty", "--capture", "x", "a.news"},
  };
  for (const auto& words : bad) {
    SenderOptions options;
    std::string error;
    EXPECT_FALSE(parse(words, options, error)) << (words.empty() ? "(none)" : words[0]);
    EXPECT_FALSE(error.empty()) << (words.empty() ? "(none)" : words[0]);
  }
}

// List lines hold tab-separated type, variant, name and path, plus an optional fault. Empty fields
// are filled as complete_label would, so two.mail becomes MAIL. Lines starting with '#', blank
// lines and a trailing CR are all accepted. The temporary ofstream is closed at the end of the
// statement, so the file is flushed before the parse reads it.
TEST_F(SenderArguments, ListFileGivesLabelsAndFaults) {
  const std::filesystem::path list = dir_ / "files.lst";
  std::ofstream(list) << "# comment\n"
                         "NEWS\tZIPB\tABCDFILENAME.ZIP\t/x/one.bin\n"
                         "\t\t\t/x/two.mail\tmissing-footprint\r\n"
                         "\n"
                         "FIDO\t\tname with blanks\t/x/three\n";
  SenderOptions options;
  std::string error;
  ASSERT_TRUE(parse({"--list", list.string()}, options, error)) << error;
  ASSERT_EQ(options.files.size(), 3u);
  EXPECT_EQ(options.files[0].label.name, "ABCDFILENAME.ZIP");
  EXPECT_EQ(options.files[1].label.type, "MAIL");
  EXPECT_TRUE(options.files[1].fault_forced);
  EXPECT_EQ(options.files[1].fault, FaultKind::MISSING_FOOTPRINT);
  EXPECT_EQ(options.files[2].label.name, "name with blanks");
  EXPECT_EQ(options.files[2].path, "/x/three");

  // Reopening the file truncates it, leaving one line with too few fields. The error text is
  // expected to carry ":1:", naming the line at fault.
  std::ofstream(list) << "NEWS\tZIPB\t/x/one.bin\n";
  SenderOptions short_line;
  EXPECT_FALSE(parse({"--list", list.string()}, short_line, error));
  EXPECT_NE(error.find(":1:"), std::string::npos) << error;
}

}  // namespace
