/*
 * Round-trips manifest file lines through manifest_file_line and parse_manifest_file_line, and
 * checks which outcome expected_outcome predicts for a fault and a declared length. Tabs,
 * backslashes, control bytes and newlines in the text fields must survive, while the line itself
 * holds no newline.
 */
#include "tools/manifest.h"

#include <gtest/gtest.h>

namespace {

TEST(Manifest, FileLinesSurviveAwkwardTexts) {
  const ManifestFile cases[] = {
      {1, 0, "NEWS", "ZIPB", "ABCDFILENAME.ZIP", 12345, 12345, "none", "filed", "/tmp/a b/c.zip"},
      {2, 99, "MA\tL", "Z\\PB", std::string("a\x01\x7f\xff name\n", 11), 1, 1, "wrong-kind", "incorrect foot print",
       "tab\there"},
      {3, 7, "RIME", "    ", "padded          ", 257990, 257990, "oversize-length", "File is too large for buffer!",
       "x"},
  };
  for (const ManifestFile& file : cases) {
    const std::string line = manifest_file_line(file);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    ManifestFile back;
    ASSERT_TRUE(parse_manifest_file_line(line, back)) << line;
    EXPECT_EQ(back.sequence, file.sequence);
    EXPECT_EQ(back.offset, file.offset);
    EXPECT_EQ(back.type, file.type);
    EXPECT_EQ(back.variant, file.variant);
    EXPECT_EQ(back.name, file.name);
    EXPECT_EQ(back.length, file.length);
    EXPECT_EQ(back.sent, file.sent);
    EXPECT_EQ(back.fault, file.fault);
    EXPECT_EQ(back.outcome, file.outcome);
    EXPECT_EQ(back.source, file.source);
  }
  ManifestFile ignored;
  // Refused in turn: a line not tagged "file", a line with too few fields, and a sequence that is
  // not a number.
  EXPECT_FALSE(parse_manifest_file_line("noise\t0\t12", ignored));
  EXPECT_FALSE(parse_manifest_file_line("file\t1\t0\tNEWS", ignored));
  EXPECT_FALSE(parse_manifest_file_line("file\tx\t0\tN\tV\tN\t1\t1\tnone\tfiled\ts", ignored));
}

TEST(Manifest, TooLargeBodiesAreDumpedWhateverTheFault) {
  // 257989 is the largest body still filed; from 257990 on the outcome is the dump, whatever fault
  // was planted.
  EXPECT_STREQ(expected_outcome(FaultKind::NONE, 257989), "filed");
  EXPECT_STREQ(expected_outcome(FaultKind::NONE, 257990), "File is too large for buffer!");
  EXPECT_STREQ(expected_outcome(FaultKind::OTHER_NAME, 300000), "File is too large for buffer!");
  EXPECT_STREQ(expected_outcome(FaultKind::OTHER_NAME, 100), "incorrect foot print | unexpected filename");
}

}  // namespace
