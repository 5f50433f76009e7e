/*
 * Tests for the delivery stage: how a stored file name is built from the type table and the
 * accepted header, the text helpers it uses, and how deliver_file writes a body held in the
 * receive ring to its type's directory. The fixture puts a body in the ring and fills
 * current_header as the scanner would, so deliver_file can run alone; other tests feed framed
 * bytes through the whole pipeline instead. Counters and file_sequence are globals shared across
 * calls, so tests that depend on a file number set file_sequence first. set_piece_writer swaps the
 * function that writes each piece, which lets tests count pieces or force short and failed writes.
 */
#include "receiver/delivery.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos_file.h"
#include "receiver/status_screen.h"
#include "receiver/text_parts.h"
#include "tests/receiver/pipeline_fixture.h"

namespace {

using pipeline::framed;

// Helpers that place a delivery's input straight into the pipeline's shared ring and header
// globals.
class DeliveryTest : public PipelineTest {
 protected:
  // Puts a body at `position` of the ring as the scanner leaves it for
  // delivery: header accepted, body from ring_read on.
  void body_in_ring(const std::string& type, const std::string& variant, const std::string& name,
                    const std::string& body, int32_t position = 100) {
    ring_read = position;
    // The body wraps like the ring does: with position at ring_last and a 2-byte body, byte one
    // lands at ring_last, byte two at 0, and ring_write ends at 1.
    for (size_t i = 0; i < body.size(); ++i) {
      rx_ring[position] = static_cast<uint8_t>(body[i]);
      if (++position > ring_last) position = 0;
    }
    ring_write = position;
    // Only this body is in the ring, so the fill equals its length.
    ring_fill = static_cast<int32_t>(body.size());
    current_header = {};
    std::snprintf(current_header.type, sizeof current_header.type, "%s", type.c_str());
    std::snprintf(current_header.variant, sizeof current_header.variant, "%s", variant.c_str());
    // memcpy and not snprintf, so names with embedded NUL bytes, such as std::string("..\0", 3),
    // reach the field as they stand; at most 16 bytes are copied.
    std::memcpy(current_header.name, name.data(), std::min<size_t>(name.size(), 16));
    current_header.length = static_cast<int32_t>(body.size());
  }

  // Letters cycle with period 23 from `first`, so a piece written at the wrong offset gives
  // different bytes; size 25 from 'a' gives a through w, then a, b.
  static std::string body_of(size_t size, char first = 'a') {
    std::string body(size, first);
    for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>(first + i % 23);
    return body;
  }
};

FileTypeEntry entry_of(const char* type, const char* suffix) {
  FileTypeEntry entry{};
  std::snprintf(entry.file_type, sizeof entry.file_type, "%s", type);
  std::snprintf(entry.suffix, sizeof entry.suffix, "%s", suffix);
  return entry;
}

file_record header_of(const char* type, const char* variant, const std::string& name) {
  file_record header{};
  std::snprintf(header.type, sizeof header.type, "%s", type);
  std::snprintf(header.variant, sizeof header.variant, "%s", variant);
  std::memcpy(header.name, name.data(), std::min<size_t>(name.size(), 16));
  header.length = 1;
  return header;
}

TEST(StoredFileName, RulesAndHostileNames) {
  struct Case {
    const char* what;
    const char* type;
    const char* suffix;
    const char* variant;
    std::string name;
    const char* stored;
  };
  // Numbered names are the header type, a four-digit sequence and the table's suffix. A suffix of
  // XXX in either case takes the name from the broadcast header instead: the last 12 of its 16
  // characters, or for variant ZIPB in either case up to 8 characters after the first four plus
  // ".end". Separators, drive colons and control characters become '_', a name of dots only
  // becomes underscores, and an empty result becomes "_". Example: the right 12 of
  // "ABCD/../etc/pw1" are "D/../etc/pw1", which is stored as "D_.._etc_pw1".
  const Case cases[] = {
      {"numbered", "NEWS", "GZ", "ZIPB", "ABCDFILENAME.ZIP", "NEWS0000.GZ"},
      {"numbered, lower-case header type", "news", "GZ", "ZIPB", "ABCDFILENAME.ZIP", "news0000.GZ"},
      {"broadcast name, ZIPB", "FIDO", "XXX", "ZIPB", "ABCDFILENAME.ZIP", "FILENAME.end"},
      {"broadcast name, zipb", "FIDO", "XXX", "zipb", "ABCDFILENAME.ZIP", "FILENAME.end"},
      {"broadcast name, other variant", "FIDO", "XXX", "PKT1", "ABCDFILENAME.ZIP", "FILENAME.ZIP"},
      {"marker in lower case", "FIDO", "xxx", "PKT1", "ABCDFILENAME.ZIP", "FILENAME.ZIP"},
      {"blanks kept", "FIDO", "XXX", "PKT1", "ABCDNAME.Z      ", "NAME.Z      "},
      // Names from the broadcast never leave their directory.
      {"parent directories", "FIDO", "XXX", "PKT1", "AB..\\..\\..\\EVIL", "._.._.._EVIL"},
      {"slashes", "FIDO", "XXX", "PKT1", "ABCD/../etc/pw1", "D_.._etc_pw1"},
      {"drive and root", "FIDO", "XXX", "PKT1", "ABCDC:\\AUTO.BAT", "DC__AUTO.BAT"},
      {"only dots", "FIDO", "XXX", "PKT1", "................", "____________"},
      {"dot dot, cut short", "FIDO", "XXX", "PKT1", std::string("..\0", 3), "__"},
      {"empty name", "FIDO", "XXX", "PKT1", std::string("\0", 1), "_"},
      {"control characters", "FIDO", "XXX", "PKT1", "ABCD\x1b[2J\r\nAB.CD", "D_[2J__AB.CD"},
      {"ZIPB, separators", "FIDO", "XXX", "ZIPB", "ABCD../../etc/x", ".._.._et.end"},
      {"ZIPB, short name", "FIDO", "XXX", "ZIPB", std::string("ABCDEF\0", 7), "EF.end"},
      {"ZIPB, nothing after 4", "FIDO", "XXX", "ZIPB", std::string("ABCD\0", 5), "_.end"},
      {"ZIPB, dot dot part", "FIDO", "XXX", "ZIPB", std::string("ABCD..\0", 7), "__.end"},
      {"numbered, separator in type", "N/\\:", "GZ", "ZIPB", "ABCDFILENAME.ZIP", "N___0000.GZ"},
      {"numbered, dots as type", "..", "GZ", "ZIPB", "ABCDFILENAME.ZIP", "__0000.GZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset per case so every numbered case expects 0000.
    file_sequence = 0;
    char stored[FILE_NAME_SIZE];
    stored_file_name(stored, entry_of(c.type, c.suffix), header_of(c.type, c.variant, c.name));
    EXPECT_STREQ(stored, c.stored);
  }
}

// Numbering runs 0000 to 9998: after 9,999 calls the last name is NEWS9998, and the next call
// wraps to NEWS0000 without using 9999.
TEST(StoredFileName, NumbersSkip9999AndStartAgain) {
  const FileTypeEntry news = entry_of("NEWS", "GZ");
  const file_record header = header_of("NEWS", "ZIPB", "ABCDFILENAME.ZIP");
  file_sequence = 0;
  char stored[FILE_NAME_SIZE];
  for (int file = 1; file <= 9999; ++file) stored_file_name(stored, news, header);
  EXPECT_STREQ(stored, "NEWS9998.GZ");
  stored_file_name(stored, news, header);
  EXPECT_STREQ(stored, "NEWS0000.GZ") << "the 10,000th file";
  // file_sequence is a global, so the test puts it back for the tests that follow.
  file_sequence = 0;
}

TEST(TextParts, RightAndMidPartsRefuseShortSources) {
  char out[32];
  // A part is refused with null when the source is too short: 11 characters cannot give a right
  // part of 12.
  EXPECT_STREQ(right_part(out, "ABCDFILENAME.ZIP", 12), "FILENAME.ZIP");
  EXPECT_EQ(right_part(out, "FILENAME.ZI", 12), nullptr);
  EXPECT_STREQ(mid_part(out, "ABCDFILENAME.ZIP", 5, 8), "FILENAME");
  // For the 12-character "ABCDFILENAME", start 5 with count 7 is accepted and count 8 is refused.
  EXPECT_STREQ(mid_part(out, "ABCDFILENAME", 5, 7), "FILENAM");
  EXPECT_EQ(mid_part(out, "ABCDFILENAME", 5, 8), nullptr);
  char small[6];
  // The join stops at the buffer size less one for the terminator: 6 bytes hold "abcde".
  EXPECT_STREQ(join_strings(small, sizeof small, {"abc", "def", "ghi"}), "abcde");
}

TEST(TextParts, TrailingBackslashNeverOverrunsItsField) {
  char field[6] = "ABCDE";  // full: no room for a backslash
  // Returns false and leaves the field as it was when no byte is free for the backslash and its
  // terminator.
  EXPECT_FALSE(add_trailing_backslash(field, sizeof field));
  EXPECT_STREQ(field, "ABCDE");
  char roomy[8] = "C:";
  EXPECT_TRUE(add_trailing_backslash(roomy, sizeof roomy));
  EXPECT_STREQ(roomy, "C:\\");
  EXPECT_TRUE(add_trailing_backslash(roomy, sizeof roomy));
  EXPECT_STREQ(roomy, "C:\\") << "added once only";
  char prefix[128];
  directory_prefix(prefix, sizeof prefix, "");
  EXPECT_STREQ(prefix, "") << "empty: the current directory";
}

// The three files share one sequence across types, so MAIL takes 0001 and the second NEWS takes
// 0002. MAIL's suffix BAG comes from the fixture's type table.
TEST_F(DeliveryTest, TypesGoToTheirDirectoriesWithOneSequence) {
  pipeline::source.bytes = framed("NEWS", "ZIPB", "ABCDFILENAME.ZIP", body_of(10, 'n')) +
                           framed("MAIL", "ZIPB", "ABCDFILENAME.ZIP", body_of(20, 'm')) +
                           framed("NEWS", "ZIPB", "ABCDFILENAME.ZIP", body_of(30, 'o'));
  run_until_idle();
  EXPECT_EQ(read_bytes(at("NEWS/NEWS0000.GZ")), body_of(10, 'n'));
  EXPECT_EQ(read_bytes(at("MAIL/MAIL0001.BAG")), body_of(20, 'm'));
  EXPECT_EQ(read_bytes(at("NEWS/NEWS0002.GZ")), body_of(30, 'o'));
  EXPECT_EQ(files_written, 3);
  EXPECT_STREQ(last_error_text(), "") << "a delivery clears the error line";
  // Each written file gives one run-log line: stamp, type, variant, the 16-character name and the
  // length in six digits.
  EXPECT_EQ(stats(),
            "12:34:56 NEWS ZIPB ABCDFILENAME.ZIP 000010\r\n"
            "12:34:56 MAIL ZIPB ABCDFILENAME.ZIP 000020\r\n"
            "12:34:56 NEWS ZIPB ABCDFILENAME.ZIP 000030\r\n");
  EXPECT_FALSE(std::filesystem::exists(at("LOGS/ferrors.dat")));
}

// A type missing from the table is dumped: it is counted, an error is set, no number is used and
// no log line is written.
TEST_F(DeliveryTest, UnwantedTypeIsDumpedWithoutANumber) {
  body_in_ring("JUNK", "ZIPB", "ABCDFILENAME.ZIP", body_of(50));
  deliver_file();
  EXPECT_STREQ(error_text, "Unknown/Unwanted file format (JUNK), Dumping file!");
  EXPECT_STREQ(last_error_text(), error_text);
  EXPECT_EQ(files_dumped, 1);
  EXPECT_EQ(file_sequence, 0);
  EXPECT_EQ(stats(), "");
  // An empty type never matches a free slot of the table.
  body_in_ring("", "ZIPB", "ABCDFILENAME.ZIP", body_of(50));
  deliver_file();
  EXPECT_EQ(files_dumped, 2);
  EXPECT_EQ(files_written, 0);
}

// Size of each write in order; cleared by each test before a delivery.
std::vector<uint32_t> pieces;
int32_t record_piece(int handle, const void* bytes, uint32_t count) {
  pieces.push_back(count);
  return dos_write(handle, bytes, count);
}

// Each write is at most 10,000 bytes and never crosses the ring's wrap point. With ring_last
// 260000 and the start at 259502, 499 bytes reach the end and 1 byte follows from 0. Starting at
// 245001, 15,000 bytes to the end go as 10000 and 5000, then the last 10,000 from 0.
TEST_F(DeliveryTest, BodyIsWrittenInPiecesOfAtMost10000PerRun) {
  struct Case {
    const char* what;
    int32_t size;
    int32_t start;  // ring position of the body's first byte
    std::vector<uint32_t> pieces;
  };
  const int32_t last = 260000;
  const Case cases[] = {
      {"25,000 in one run", 25000, 100, {10000, 10000, 5000}},
      {"exactly 10,000", 10000, 100, {10000}},
      {"ends exactly at the end of the lap", 500, last - 499, {500}},
      {"ends one byte later", 500, last - 498, {499, 1}},
      {"two runs in pieces", 25000, last - 14999, {10000, 5000, 10000}},
  };
  set_piece_writer(record_piece);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case sets the ring size to 260,001 positions.
    ring_last = last;
    pieces.clear();
    // The first letter depends on the size, so each case writes a different body.
    const std::string body = body_of(static_cast<size_t>(c.size), static_cast<char>('A' + c.size % 7));
    body_in_ring("NEWS", "ZIPB", "ABCDFILENAME.ZIP", body, c.start);
    // The number is read before the call because the delivery uses it and moves the sequence on.
    const int16_t number = file_sequence;
    deliver_file();
    EXPECT_EQ(pieces, c.pieces);
    char name[64];
    std::snprintf(name, sizeof name, "NEWS/NEWS%04d.GZ", number);
    EXPECT_TRUE(read_bytes(at(name)) == body);
  }
}

// A file already under the stored name is replaced whole: 300 bytes over a 5,000-byte file leave
// exactly 300, and the directory holds just that one entry.
TEST_F(DeliveryTest, ExistingFileHoldsExactlyTheNewBody) {
  write_bytes(at("NEWS/NEWS0000.GZ"), std::string(5000, 'O'));
  body_in_ring("NEWS", "ZIPB", "ABCDFILENAME.ZIP", body_of(300));
  deliver_file();
  EXPECT_EQ(read_bytes(at("NEWS/NEWS0000.GZ")), body_of(300));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(at("NEWS")),
                          std::filesystem::directory_iterator()),
            1)
      << "no temporary file is left behind";
}

// When the file cannot be opened, error_text takes the DOS-style path and the service log adds the
// host path and the errno text. The termination hook is called once and nothing counts as written.
// Each case points the first table entry at its own directory and sets up the obstacle first.
TEST_F(DeliveryTest, DestinationThatCannotBeOpenedEndsTheRun) {
  struct Case {
    const char* what;
    const char* path;
    void (*prepare)(const std::string& root);
    const char* message;
    int reason;  // added in the service log, with the host path
  };
  const Case cases[] = {
      {"missing directory", "NOPE", [](const std::string&) {}, "Error opening NOPE\\NEWS0000.GZ", ENOENT},
      {"read-only file of that name", "RO",
       [](const std::string& root) {
         const std::string file = root + "/RO/NEWS0000.GZ";
         std::filesystem::create_directory(root + "/RO");
         std::ofstream(file) << "old";
         std::filesystem::permissions(file, std::filesystem::perms::owner_read);
       },
       "Error opening RO\\NEWS0000.GZ", EACCES},
      {"directory of that name", "DN",
       [](const std::string& root) {
         std::filesystem::create_directories(root + "/DN/NEWS0000.GZ");
       },
       "Error opening DN\\NEWS0000.GZ", EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServiceLogCapture service_log;
    file_sequence = 0;
    pipeline::termination_calls = 0;
    // The hook records the call instead of ending the process, so the loop can run every case.
    set_termination_exit(pipeline::record_termination);  // a new run for each case
    std::snprintf(file_types.entry[0].path, sizeof file_types.entry[0].path, "%s", c.path);
    c.prepare(root_.string());
    body_in_ring("NEWS", "ZIPB", "ABCDFILENAME.ZIP", body_of(300));
    deliver_file();
    EXPECT_STREQ(error_text, c.message);
    const std::string host = std::filesystem::current_path().string() + "/" + c.path + "/NEWS0000.GZ";
    EXPECT_NE(service_log.text().find(std::string(c.message) + " path=" + host + " reason=\"" +
                                      std::strerror(c.reason) + "\"\n"),
              std::string::npos)
        << service_log.text();
    EXPECT_EQ(pipeline::termination_calls, 1);
    EXPECT_EQ(files_written, 0);
    EXPECT_EQ(stats().find("ABCDFILENAME"), std::string::npos) << "no line for a file not written";
  }
  // The failed open left the read-only file's content as it was.
  EXPECT_EQ(read_bytes(at("RO/NEWS0000.GZ")), "old");
}

// "Error opening " (14) plus 80 D's plus "\NEWS0000.GZ" (12) is 106 characters, and the message
// keeps the first 100.
TEST_F(DeliveryTest, ErrorOpeningIsCutToTheMessageBuffer) {
  const std::string directory(80, 'D');  // the longest setting, not present
  std::snprintf(file_types.entry[0].path, sizeof file_types.entry[0].path, "%s", directory.c_str());
  body_in_ring("NEWS", "ZIPB", "ABCDFILENAME.ZIP", body_of(30));
  deliver_file();
  const std::string expected = ("Error opening " + directory + "\\NEWS0000.GZ").substr(0, 100);
  EXPECT_EQ(std::string(error_text), expected);
  EXPECT_EQ(pipeline::termination_calls, 1);
}

int32_t disk_fills_after_first_piece(int handle, const void* bytes, uint32_t count) {
  static bool first = true;
  // Tests clear pieces before each delivery, so an empty list restarts the first-piece state.
  if (pieces.empty()) first = true;
  pieces.push_back(count);
  if (first) {
    first = false;
    return dos_write(handle, bytes, count);
  }
  return dos_write(handle, bytes, count / 2);  // a short write, as on a full disk
}

int32_t write_fails(int, const void*, uint32_t) { return -1; }

// Runs once with a short second write and once with a write that returns -1. Each run keeps the
// earlier file at the stored name untouched, leaves no other file, raises file_errors, and logs an
// aborted line to both the run log and the failed list. The run is not ended.
TEST_F(DeliveryTest, FailedWriteIsAnAbortedFileNeverAWrittenOne) {
  const PieceWriter writers[] = {disk_fills_after_first_piece, write_fails};
  std::string expected_lines;
  int32_t errors = 0;
  for (PieceWriter writer : writers) {
    write_bytes(at("NEWS/NEWS0000.GZ"), "previous file");
    // Reset so both runs aim at NEWS0000.GZ, which already exists.
    file_sequence = 0;
    pieces.clear();
    set_piece_writer(writer);
    body_in_ring("NEWS", "ZIPB", "ABCDFILENAME.ZIP", body_of(25000));
    deliver_file();
    EXPECT_STREQ(error_text, "Error writing NEWS\\NEWS0000.GZ");
    EXPECT_STREQ(last_error_text(), error_text);
    EXPECT_EQ(files_written, 0);
    EXPECT_EQ(file_errors, ++errors);
    EXPECT_EQ(read_bytes(at("NEWS/NEWS0000.GZ")), "previous file") << "nothing half-written";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(at("NEWS")),
                            std::filesystem::directory_iterator()),
              1)
        << "the temporary file is removed";
    expected_lines +=
        "12:34:56 NEWS ZIPB ABCDFILENAME.ZIP 025000 (Aborted) write failed (disk full?), file not kept\r\n";
  }
  EXPECT_EQ(stats(), expected_lines);
  EXPECT_EQ(failed(), expected_lines);
  EXPECT_EQ(pipeline::termination_calls, 0) << "the run goes on";
}

TEST_F(DeliveryTest, RealShortWriteOnAFileSizeLimit) {
  // The process may not grow a file past 15,000 bytes: the second piece of
  // a 25,000-byte body stops short, as a write does on a full disk.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit limited = before;
  limited.rlim_cur = 15000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  body_in_ring("NEWS", "ZIPB", "ABCDFILENAME.ZIP", body_of(25000));
  ServiceLogCapture service_log;
  deliver_file();
  // The limit and handler are put back before any assertion, so a failing check cannot leave them
  // set for later tests.
  setrlimit(RLIMIT_FSIZE, &before);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_STREQ(last_error_text(), "Error writing NEWS\\NEWS0000.GZ");
  EXPECT_NE(service_log.text().find("Error writing NEWS\\NEWS0000.GZ path=" +
                                    std::filesystem::current_path().string() + "/NEWS/NEWS0000.GZ reason=\"" +
                                    std::strerror(EFBIG) + "\"\n"),
            std::string::npos)
      << service_log.text();
  EXPECT_EQ(files_written, 0);
  EXPECT_EQ(file_errors, 1);
  EXPECT_FALSE(std::filesystem::exists(at("NEWS/NEWS0000.GZ")));
  EXPECT_TRUE(std::filesystem::is_empty(at("NEWS")));
  EXPECT_NE(failed().find("(Aborted) write failed"), std::string::npos);
}

// A trailing backslash is not doubled, a drive prefix is dropped so "C:\NEWS" is NEWS below the
// current directory, and an empty setting means the current directory. The sequence runs on across
// cases: 0000, 0001, 0002.
TEST_F(DeliveryTest, DirectoryWithOrWithoutBackslashOrEmpty) {
  struct Case {
    const char* path;
    const char* file;
  };
  const Case cases[] = {{"NEWS\\", "NEWS/NEWS0000.GZ"},
                        {"C:\\NEWS", "NEWS/NEWS0001.GZ"},
                        {"", "NEWS0002.GZ"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::snprintf(file_types.entry[0].path, sizeof file_types.entry[0].path, "%s", c.path);
    body_in_ring("NEWS", "ZIPB", "ABCDFILENAME.ZIP", body_of(40));
    deliver_file();
    EXPECT_EQ(read_bytes(at(c.file)), body_of(40));
    EXPECT_STREQ(file_types.entry[0].path, c.path) << "the setting itself is left as loaded";
  }
}

// Entry 2 is pointed at FIDO\inner, a directory one level down, so any name that climbs out would
// end up in FIDO or the root. All six names give distinct stored names, so six files are expected.
TEST_F(DeliveryTest, HostileBroadcastNamesStayInTheirDirectory) {
  std::filesystem::create_directories(at("FIDO/inner"));
  std::snprintf(file_types.entry[2].path, sizeof file_types.entry[2].path, "FIDO\\inner");
  const std::string names[] = {"AB..\\..\\..\\EVIL", "ABCD/../../x.ZIP", std::string("..\0", 3),
                               std::string("\0", 1), "ABCDC:\\AUTO.BAT", "................"};
  for (const std::string& name : names) {
    body_in_ring("FIDO", "PKT1", name, body_of(17));
    deliver_file();
  }
  EXPECT_EQ(files_written, 6);
  EXPECT_EQ(pipeline::termination_calls, 0);
  size_t inside = 0;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root_)) {
    if (!item.is_regular_file()) continue;
    const std::string path = item.path().string();
    // The run and failed logs live under LOGS and are not deliveries.
    if (path.find("/LOGS/") != std::string::npos) continue;
    EXPECT_EQ(item.path().parent_path(), std::filesystem::path(at("FIDO/inner"))) << path;
    EXPECT_EQ(read_bytes(path), body_of(17));
    ++inside;
  }
  EXPECT_EQ(inside, 6u);
}

}  // namespace
