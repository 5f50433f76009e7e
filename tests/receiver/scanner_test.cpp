/*
 * Drives the frame scanner with framed files, broken footprints and noise, through one_pass and
 * the fixture's run_until_idle. Each test checks what frame_step leaves: ring_read and ring_fill,
 * the held-header flag, the written, error and dumped counters, the stored files, and the lines in
 * the statistics file and failed list. pump_receive fills the ring as the main loop does, so the
 * chunk size and the wrap point shape the larger cases.
 */
#include "receiver/scanner.h"

#include <gtest/gtest.h>

#include <string>

#include "receiver/status_screen.h"
#include "tests/receiver/pipeline_fixture.h"

namespace {

using pipeline::footprint;
using pipeline::framed;
using pipeline::header;
using pipeline::record_bytes;

using ScannerTest = PipelineTest;

// Bodies cover every byte value, the 0x01 marker and zero included.
std::string body_of(size_t size, int seed = 0) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 13 + seed) % 256);
  return body;
}

// Sends the bytes in one pass and runs the scanner once, as the main loop does.
void one_pass(const std::string& bytes) {
  pipeline::source.bytes += bytes;
  // pump_receive returns 1 whenever it gives the scanner a turn, even with a full ring, and 0 when
  // nothing waits.
  if (pump_receive(serve_operator_between_bytes) == 1) frame_step();
}

TEST_F(ScannerTest, NoiseIsConsumedDownToLessThanARecord) {
  std::string noise(3000, '\x01');  // even marker bytes that start no record
  one_pass(noise);
  // Marker bytes with no '#' behind them are dropped until fewer than RECORD_SIZE remain, since no
  // record can start in a shorter tail.
  EXPECT_EQ(ring_fill, RECORD_SIZE - 1);
  EXPECT_EQ(header_held, 0);
  EXPECT_EQ(files_written + file_errors + files_dumped, 0);
}

TEST_F(ScannerTest, FootprintMetWhileHuntingIsConsumedWhole) {
  // A footprint met by the hunt is not a header: its 57 bytes are consumed, the step ends there
  // and leaves the 'n' bytes for a later pass, and nothing is logged.
  one_pass("xyz" + footprint("NEWS", "ZIPB", "ABCDFILENAME.ZIP", 100) + std::string(200, 'n'));
  EXPECT_EQ(ring_read, 3 + RECORD_SIZE) << "the hunt ends after the footprint";
  EXPECT_EQ(header_held, 0);
  EXPECT_EQ(files_written + file_errors + files_dumped, 0);
  EXPECT_EQ(stats(), "");
}

TEST_F(ScannerTest, EachBrokenFootprintIsJumpedWithItsReason) {
  const std::string name = "ABCDFILENAME.ZIP";
  const std::string body = body_of(300);
  const std::string good_foot = footprint("NEWS", "ZIPB", name, 300);
  // Index 0 is the marker byte and index 10 lies in PAGESAT, so one footprint is not found and the
  // other fails to parse.
  std::string not_found = good_foot;
  not_found[0] = 'X';
  std::string unparsable = good_foot;
  unparsable[10] = 'p';
  struct Case {
    const char* what;
    std::string footprint;
    const char* reason;
  };
  // The other reasons are a kind other than BOT, a name not byte-equal to the header's (case and
  // trailing blanks count), and a length other than the header's.
  const Case cases[] = {
      {"no marker byte", not_found, "foot print not found"},
      {"lower-case marker", unparsable, "foot print did not parse properly"},
      {"kind TOP", header("NEWS", "ZIPB", name, 300), "incorrect foot print"},
      {"other name", footprint("NEWS", "ZIPB", "ABCDFILENAME.ZIQ", 300),
       "incorrect foot print | unexpected filename"},
      {"name differs in case", footprint("NEWS", "ZIPB", "abcdFILENAME.ZIP", 300),
       "incorrect foot print | unexpected filename"},
      {"name with trailing blanks", footprint("NEWS", "ZIPB", "ABCDFILENAME    ", 300),
       "incorrect foot print | unexpected filename"},
      {"other length", footprint("NEWS", "ZIPB", name, 301), "file length mismatched"},
  };
  // Counters and log files are not reset between rows, so file_errors and the expected lines build
  // up over all seven cases.
  std::string expected_lines;
  int32_t errors = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ring_reset();
    scanner_reset();
    pipeline::source = {};
    one_pass(header("NEWS", "ZIPB", name, 300) + body + c.footprint);
    EXPECT_STREQ(error_text, (std::string("Jumping over header: ") + c.reason).c_str());
    EXPECT_STREQ(last_error_text(), error_text);
    EXPECT_EQ(file_errors, ++errors);
    EXPECT_EQ(header_held, 0);
    EXPECT_EQ(ring_read, RECORD_SIZE + RECORD_SIZE) << "hunting resumes 57 bytes into the body";
    // Each line holds the fixed clock's time, type, variant, name, the length as six digits,
    // '(Aborted)' and the reason, ended by CR LF; both files get the same lines.
    expected_lines += std::string("12:34:56 NEWS ZIPB ") + name + " 000300 (Aborted) " + c.reason +
                      "\r\n";
  }
  EXPECT_EQ(stats(), expected_lines);
  EXPECT_EQ(failed(), expected_lines);
  EXPECT_EQ(files_written, 0);
}

TEST_F(ScannerTest, TypeAndVariantOfTheFootprintAreNotCompared) {
  const std::string body = body_of(80);
  one_pass(header("NEWS", "ZIPB", "ABCDFILENAME.ZIP", 80) + body +
           footprint("MAIL", "XXXX", "ABCDFILENAME.ZIP", 80));
  // The file follows the header's type, stored under NEWS with suffix GZ from the fixture's table,
  // although the footprint says MAIL.
  EXPECT_EQ(files_written, 1);
  EXPECT_EQ(read_bytes(at("NEWS/NEWS0000.GZ")), body);
}

TEST_F(ScannerTest, OnlyTheFirstOfThreeFilesInOneChunkIsFinishedInThatPass) {
  std::string chunk;
  for (int i = 0; i < 3; ++i) chunk += framed("NEWS", "ZIPB", "ABCDFILENAME.ZIP", body_of(100, i));
  one_pass(chunk);
  // One step finishes only the first of three complete files; each later pass, brought by one
  // extra byte, finishes the next, numbered 0000 to 0002 in arrival order.
  EXPECT_EQ(files_written, 1);
  one_pass("a");
  EXPECT_EQ(files_written, 2);
  one_pass("b");
  EXPECT_EQ(files_written, 3);
  for (int i = 0; i < 3; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "NEWS/NEWS%04d.GZ", i);
    EXPECT_EQ(read_bytes(at(name)), body_of(100, i)) << name;
  }
}

TEST_F(ScannerTest, AFileWaitsForItsLastByte) {
  const std::string file = framed("NEWS", "ZIPB", "ABCDFILENAME.ZIP", body_of(5000));
  one_pass(file.substr(0, file.size() - 1));
  // With the last footprint byte missing the header stays held and nothing is written; that single
  // byte completes the file on the next pass.
  EXPECT_EQ(header_held, 1);
  EXPECT_EQ(files_written, 0);
  one_pass(file.substr(file.size() - 1));
  EXPECT_EQ(header_held, 0);
  EXPECT_EQ(files_written, 1);
}

TEST_F(ScannerTest, NegativeLengthIsNoHeader) {
  const std::string bad = record_bytes("NEWS", "ZIPB", "ABCDFILENAME.ZIP", "-0000010", "TOP");
  // A minus sign makes the record fail to parse, so the hunt passes it and stores only the framed
  // file behind it.
  pipeline::source.bytes = bad + framed("NEWS", "ZIPB", "ABCDFILENAME.ZIP", body_of(70));
  run_until_idle();
  EXPECT_EQ(files_written, 1);
  EXPECT_EQ(file_errors + files_dumped, 0);
  EXPECT_EQ(read_bytes(at("NEWS/NEWS0000.GZ")), body_of(70));
}

TEST_F(ScannerTest, HeaderTooLongForTheRingIsSkippedWhole) {
  // 257990 is one past the wrap point 257989. The pump loop ends only when the source is empty, so
  // every byte but the body's last one has been taken while the header is held.
  const long length = 257990;
  pipeline::source.burst = 4096;
  pipeline::source.bytes = header("NEWS", "ZIPB", "ABCDFILENAME.ZIP", length);
  pipeline::source.bytes += body_of(static_cast<size_t>(length) - 1);
  while (pump_receive(serve_operator_between_bytes) == 1) frame_step();
  EXPECT_EQ(header_held, 1);
  EXPECT_EQ(files_dumped, 0) << "nothing happens before the whole body and footprint are in";
  // The rest of the body, the footprint and a good file behind it.
  const std::string next = framed("MAIL", "ZIPB", "ABCDFILENAME.ZIP", body_of(500, 9));
  pipeline::source.bytes += body_of(1) + footprint("NEWS", "ZIPB", "ABCDFILENAME.ZIP", length) + next;
  ASSERT_EQ(pump_receive(serve_operator_between_bytes), 1);
  frame_step();
  EXPECT_STREQ(last_error_text(), "File is too large for buffer!");
  EXPECT_EQ(files_dumped, 1);
  EXPECT_EQ(header_held, 0);
  // The drop leaves the reader REWIND_BYTES behind the writer, so the MAIL file from the same
  // chunk lies in those bytes and is found by later hunts.
  EXPECT_EQ(ring_fill, REWIND_BYTES);
  EXPECT_EQ(ring_position(REWIND_BYTES), ring_write) << "hunting restarts 4097 bytes back";
  run_until_idle();
  EXPECT_EQ(files_written, 1);
  EXPECT_EQ(read_bytes(at("MAIL/MAIL0000.BAG")), body_of(500, 9));
  EXPECT_EQ(stats(), "12:34:56 MAIL ZIPB ABCDFILENAME.ZIP 000500\r\n") << "a dropped file gets no line";
}

// A body whose length is allowed but which needs more than the lap it lands
// in: the full ring cannot take its end, so it is dropped, never written
// with overwritten bytes.
TEST_F(ScannerTest, BodyLongerThanItsLapIsDroppedNotCorrupted) {
  struct Case {
    const char* what;
    int32_t start;  // where the writer begins: decides where the lap ends
    bool delivered;
  };
  // From 4037 = 257989 - 62 * 4096, 62 chunks end exactly at 257989, and the lap's last byte is
  // 257988. From 0 the 63rd chunk ends at 258048, so the lap ends at 258047, 58 past 257989. The
  // file needs 57 + 257989 + 57 = 258103 bytes; only the lap started at 0 delivers it.
  const Case cases[] = {
      {"lap ends 58 bytes past the wrap point", 0, true},
      {"lap ends exactly at the wrap point", 257989 - 62 * 4096, false},
  };
  const long length = 257989;
  const std::string body = body_of(static_cast<size_t>(length), 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ring_reset();
    scanner_reset();
    reset_counters();
    pipeline::source = {};
    pipeline::source.burst = 4096;
    // The ring is empty after ring_reset, so moving writer and reader together keeps fill at zero
    // and only shifts where the chunks fall.
    ring_write = ring_read = c.start;
    pipeline::source.bytes = framed("NEWS", "ZIPB", "ABCDFILENAME.ZIP", body);
    run_until_idle();
    EXPECT_STREQ(last_error_text(), c.delivered ? "" : "File is too large for buffer!");
    pipeline::source.bytes += framed("MAIL", "ZIPB", "ABCDFILENAME.ZIP", body_of(64, 1));
    run_until_idle();
    EXPECT_EQ(files_written, c.delivered ? 2 : 1);
    EXPECT_EQ(files_dumped, c.delivered ? 0 : 1);
    EXPECT_EQ(file_errors, 0);
    if (c.delivered) {
      EXPECT_TRUE(read_bytes(at("NEWS/NEWS0000.GZ")) == body);
    }
    // file_sequence is shared by all types, and a dropped file takes no number: after a delivered
    // NEWS0000 the mail is 0001, and after a drop it is 0000.
    const char* mail = c.delivered ? "MAIL/MAIL0001.BAG" : "MAIL/MAIL0000.BAG";
    EXPECT_EQ(read_bytes(at(mail)), body_of(64, 1));
    std::filesystem::remove_all(at("NEWS"));
    std::filesystem::remove_all(at("MAIL"));
    std::filesystem::create_directory(at("NEWS"));
    std::filesystem::create_directory(at("MAIL"));
    // Each row starts with empty directories and sequence 0, so its names do not depend on the
    // previous row.
    file_sequence = 0;
  }
}

TEST_F(ScannerTest, CountersGoOnAtTwoAfter999999) {
  struct Case {
    int32_t* counter;
    void (*step)();
  };
  const Case cases[] = {{&files_written, count_file_written},
                        {&file_errors, count_file_error},
                        {&files_dumped, count_file_dumped}};
  for (const Case& c : cases) {
    *c.counter = 999998;
    c.step();
    EXPECT_EQ(*c.counter, 999999);
    c.step();
    EXPECT_EQ(*c.counter, 2);
    c.step();
    EXPECT_EQ(*c.counter, 3);
  }
}

}  // namespace
