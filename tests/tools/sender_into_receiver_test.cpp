// The sender's frames, every fault among them, through the real receive
// step, scanner, delivery and logs: each file ends as the manifest promises,
// and a fault never costs the file sent right behind it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/quarnel/broadcast.h"
#include "tests/receiver/pipeline_fixture.h"
#include "tools/broadcast_frame.h"
#include "tools/manifest.h"

namespace {

class SenderIntoReceiver : public PipelineTest {
 protected:
  // A fresh run of the pipeline on the same directory.
  void restart() {
    // Clears the pipeline's source, ring, scanner, counters and file numbering and empties the
    // output directories, so each case starts as a fresh receiver run.
    pipeline::source = {};
    ring_reset();
    scanner_reset();
    reset_counters();
    file_sequence = 0;
    for (const char* directory : {"LOGS", "NEWS", "MAIL"}) {
      for (const auto& entry : std::filesystem::directory_iterator(at(directory))) {
        std::filesystem::remove(entry.path());
      }
    }
  }
};

TEST_F(SenderIntoReceiver, EachFaultEndsAsTheManifestSaysAndSparesTheNextFile) {
  const FaultKind faults[] = {FaultKind::NONE,         FaultKind::MISSING_FOOTPRINT, FaultKind::WRONG_KIND,
                              FaultKind::OTHER_NAME,   FaultKind::OTHER_LENGTH,      FaultKind::TRUNCATED_BODY,
                              FaultKind::OVERSIZE_LENGTH};
  const size_t sizes[] = {1, 56, 57, 58, 1000, 12345};
  const uint64_t details[] = {0, 5, 55};
  // Burst sizes cycle by case number, from the whole stream in one pass down to one byte per pass;
  // the counter also advances for cases that are skipped.
  const int32_t bursts[] = {1 << 30, 4096, 333, 1};
  int case_number = 0;
  for (FaultKind fault : faults) {
    for (size_t size : sizes) {
      for (uint64_t detail : details) {
        const bool oversize = fault == FaultKind::OVERSIZE_LENGTH;
        const int32_t burst = bursts[case_number++ % 4];
        if (oversize && burst < 300) continue;  // a quarter of a million single-byte passes adds nothing
        SCOPED_TRACE(std::string(fault_info(fault).label) + " size " + std::to_string(size) + " detail " +
                     std::to_string(detail) + " burst " + std::to_string(burst));
        restart();
        // Seeding with detail + size varies the body between cases.
        const std::string body = test_body(size, static_cast<uint32_t>(detail + size));
        const std::string next_body = test_body(100, 99);
        FramedFile faulty, next;
        std::string error;
        ASSERT_TRUE(frame_file({"NEWS", "ZIPB", "ABCDFILENAME.ZIP"}, body, fault, detail,
                               LengthStyle::LEADING_ZEROS, faulty, error))
            << error;
        // The next file uses leading blanks, so both length styles reach the receiver.
        ASSERT_TRUE(frame_file({"MAIL", "NONE", "NEXTFILE.BAG"}, next_body, FaultKind::NONE, 0,
                               LengthStyle::LEADING_BLANKS, next, error));
        pipeline::source.bytes = faulty.bytes + next.bytes;
        pipeline::source.burst = burst;
        run_until_idle();

        const std::string outcome = expected_outcome(fault, faulty.declared_length);
        // Stats lines give the name padded to 16 and the length in six digits, as in next_line
        // below.
        char line[128];
        std::snprintf(line, sizeof line, "12:34:56 NEWS ZIPB ABCDFILENAME.ZIP %06lld",
                      static_cast<long long>(faulty.declared_length));
        const std::string next_line = "12:34:56 MAIL NONE NEXTFILE.BAG     000100\r\n";
        if (outcome == "filed") {
          EXPECT_EQ(files_written, 2);
          EXPECT_TRUE(read_bytes(at("NEWS/NEWS0000.GZ")) == body);
          EXPECT_TRUE(read_bytes(at("MAIL/MAIL0001.BAG")) == next_body);
          EXPECT_EQ(stats(), std::string(line) + "\r\n" + next_line);
        } else if (oversize) {
          EXPECT_EQ(files_written, 1);
          EXPECT_EQ(files_dumped, 1);
          EXPECT_EQ(file_errors, 0);
          // A dumped file writes no log line of its own and counts no error.
          EXPECT_EQ(stats(), next_line);
        } else {
          EXPECT_EQ(files_written, 1);
          EXPECT_EQ(file_errors, 1);
          EXPECT_EQ(files_dumped, 0);
          const std::string aborted = std::string(line) + " (Aborted) " + outcome + "\r\n";
          EXPECT_EQ(failed(), aborted);
          EXPECT_EQ(stats(), aborted + next_line);
        }
        if (outcome != "filed") {
          // A file that is not filed takes no file number, so the next file gets number 0000.
          EXPECT_TRUE(read_bytes(at("MAIL/MAIL0000.BAG")) == next_body);
        }
      }
    }
  }
}

}  // namespace
