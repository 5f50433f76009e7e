/*
 * Tests for the run log (quarnel.sta), the failed-file list (ferrors.dat) and the time and date
 * stamps they use. write_run_log takes an event and a reason and reads current_header and
 * time_stamp, so a test sets the header and stamp first, as hold_header and make_time_stamp do.
 * Some tests call the writers directly; others run framed bytes through the pipeline and check the
 * lines that come out. Directory settings come from comm_settings, whose values are left as
 * loaded.
 */
#include "receiver/run_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "receiver/failed_files.h"
#include "receiver/status_screen.h"
#include "tests/receiver/pipeline_fixture.h"

namespace {

using pipeline::footprint;
using pipeline::framed;
using pipeline::header;

using LogTest = PipelineTest;

// Sets the header as the scanner does once it accepts one; snprintf keeps each field terminated.
void hold_header(const char* type, const char* variant, const char* name, int32_t length) {
  current_header = {};
  std::snprintf(current_header.type, sizeof current_header.type, "%s", type);
  std::snprintf(current_header.variant, sizeof current_header.variant, "%s", variant);
  std::snprintf(current_header.name, sizeof current_header.name, "%s", name);
  current_header.length = length;
}

TEST_F(LogTest, FourEventsAndTheFailedFileLineByteForByte) {
  // The first three lines use this stamp, made from the fixture clock at 12:34:56.
  make_time_stamp(time_stamp, sizeof time_stamp, ':');
  write_run_log(LOG_STARTED, " ");
  hold_header("NEWS", "ZIPB", "TENCHARS.Z      ", 57);
  write_run_log(LOG_FILE_WRITTEN, " ");
  // A length of 12345678 is wider than six digits and is written whole, not cut.
  hold_header("MAIL", "PKT1", "ABCDFILENAME.ZIP", 12345678);
  write_run_log(LOG_FILE_ABORTED, "file length mismatched");
  append_failed_file("file length mismatched");
  pipeline::clock_time = {7, 8, 9, 50};
  // The closing line makes its own stamp, so it shows 07:08:09 and leaves time_stamp changed.
  write_run_log(LOG_TERMINATED, " ");
  EXPECT_EQ(stats(),
            "12:34:56 Quarnel Started\r\n"
            "12:34:56 NEWS ZIPB TENCHARS.Z       000057\r\n"
            "12:34:56 MAIL PKT1 ABCDFILENAME.ZIP 12345678 (Aborted) file length mismatched\r\n"
            "07:08:09 Quarnel Terminated\r\n");
  // A failed-list line is the same text as the aborted run-log line.
  EXPECT_EQ(failed(),
            "12:34:56 MAIL PKT1 ABCDFILENAME.ZIP 12345678 (Aborted) file length mismatched\r\n");
  EXPECT_STREQ(time_stamp, "07:08:09") << "the closing line makes the stamp anew";
}

TEST_F(LogTest, Stamps) {
  struct Case {
    DosDate date;
    DosTime time;
    const char* time_text;
    const char* date_text;
  };
  // The year in the date stamp is the year minus 1900: 1995 gives 95, 2000 gives 100 and 2001
  // gives 101. Hundredths of a second are dropped.
  const Case cases[] = {
      {{1995, 5, 22}, {23, 59, 58, 99}, "23:59:58", "05/22/95"},
      {{2000, 1, 1}, {0, 0, 0, 0}, "00:00:00", "01/01/100"},
      {{2001, 12, 31}, {9, 5, 3, 0}, "09:05:03", "12/31/101"},
  };
  for (const Case& c : cases) {
    pipeline::clock_date = c.date;
    pipeline::clock_time = c.time;
    char time_text[9];
    char date_text[10];
    make_time_stamp(time_text, sizeof time_text, ':');
    make_date_stamp(date_text, sizeof date_text, '/');
    EXPECT_STREQ(time_text, c.time_text);
    EXPECT_STREQ(date_text, c.date_text);
  }
}

// A stamp is written within the buffer it is given, whatever the size of the
// run's own stamps: a smaller buffer gets the front of the stamp, terminated,
// and not one byte behind it changes.
TEST_F(LogTest, StampsStayInsideTheBufferTheyAreGiven) {
  pipeline::clock_date = {2001, 12, 31};
  pipeline::clock_time = {9, 5, 3, 0};
  struct Case {
    const char* what;
    void (*make)(char*, size_t, char);
    char separator;
    size_t size;
    const char* text;
  };
  // A stamp is cut to size less one: 6 bytes give "09:05" and a terminator, and 9 bytes cut the
  // 9-character date "12/31/101" to "12/31/10".
  const Case cases[] = {
      {"time, 6 bytes", make_time_stamp, ':', 6, "09:05"},
      {"time, 1 byte", make_time_stamp, ':', 1, ""},
      {"date, 9 bytes for a 9-character stamp", make_date_stamp, '/', 9, "12/31/10"},
      {"date, 4 bytes", make_date_stamp, '-', 4, "12-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char buffer[16];
    // '#' fill shows any byte written at or past `size`.
    std::memset(buffer, '#', sizeof buffer);
    c.make(buffer, c.size, c.separator);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(std::string(buffer + c.size, sizeof buffer - c.size),
              std::string(sizeof buffer - c.size, '#'));
  }
}

// The header is accepted at 23:59:58 with only 1,000 bytes in, and the file completes at 00:00:03.
// The line carries the first time.
TEST_F(LogTest, LinesCarryTheTimeTheHeaderWasAccepted) {
  const std::string file = framed("NEWS", "ZIPB", "ABCDFILENAME.ZIP", std::string(2000, 'z'));
  pipeline::clock_time = {23, 59, 58, 0};
  pipeline::source.bytes = file.substr(0, 1000);
  ASSERT_EQ(pump_receive(serve_operator_between_bytes), 1);
  frame_step();
  ASSERT_EQ(header_held, 1);
  pipeline::clock_time = {0, 0, 3, 0};
  pipeline::source.bytes += file.substr(1000);
  ASSERT_EQ(pump_receive(serve_operator_between_bytes), 1);
  frame_step();
  EXPECT_EQ(stats(), "23:59:58 NEWS ZIPB ABCDFILENAME.ZIP 002000\r\n");
}

TEST_F(LogTest, DirectorySettings) {
  std::filesystem::create_directory(at("STATS"));
  struct Case {
    const char* setting;
    const char* file;
  };
  // A drive prefix is dropped, a trailing backslash is not doubled, and "C:" alone or an empty
  // setting means the current directory.
  const Case cases[] = {{"C:\\STATS", "STATS/quarnel.sta"},
                        {"C:\\STATS\\", "STATS/quarnel.sta"},
                        {"C:", "quarnel.sta"},
                        {"", "quarnel.sta"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    std::filesystem::remove(at(c.file));
    std::snprintf(comm_settings.stats_dir, sizeof comm_settings.stats_dir, "%s", c.setting);
    write_run_log(LOG_STARTED, " ");
    EXPECT_EQ(read_bytes(at(c.file)), "12:34:56 Quarnel Started\r\n");
    EXPECT_STREQ(comm_settings.stats_dir, c.setting);
  }
  EXPECT_TRUE(pipeline::pauses.empty());
}

TEST_F(LogTest, EightyCharacterDirectoryLeavesItsNeighbourAlone) {
  const std::string directory(80, 'F');
  std::filesystem::create_directory(at(directory));
  // 80 characters and their terminator, the longest setting.
  std::memcpy(comm_settings.failed_list_dir, directory.c_str(), 81);
  const CommSettings before = comm_settings;
  hold_header("NEWS", "ZIPB", "ABCDFILENAME.ZIP", 10);
  append_failed_file("foot print not found");
  // The whole settings block is compared so that building the path is shown not to write into a
  // neighbouring field.
  EXPECT_EQ(std::memcmp(&comm_settings, &before, sizeof before), 0);
  EXPECT_EQ(read_bytes(at(directory + "/ferrors.dat")),
            "12:34:56 NEWS ZIPB ABCDFILENAME.ZIP 000010 (Aborted) foot print not found\r\n");
}

// With both log directories missing, each writer sets an error line and logs the host path and
// reason, and the run goes on. The broken file's two lines and the good file's run-log line are
// each lost with a 1,000 pause, which makes three pauses. The footprint's length 101 against the
// header's 100 makes the first file fail.
TEST_F(LogTest, MissingDirectoryCostsTheLineAndAPauseOnly) {
  std::snprintf(comm_settings.stats_dir, sizeof comm_settings.stats_dir, "NOSUCH");
  std::snprintf(comm_settings.failed_list_dir, sizeof comm_settings.failed_list_dir, "NOSUCH");
  {
    ServiceLogCapture service_log;
    write_run_log(LOG_STARTED, " ");
    EXPECT_STREQ(last_error_text(), "Cannot open log file.\n");
    append_failed_file("foot print not found");
    EXPECT_STREQ(last_error_text(), "Cannot open FERRORS.DAT file.\n");
    // The service log says where on the host, and why.
    const std::string directory = std::filesystem::current_path().string() + "/NOSUCH/";
    const std::string reason = std::string(" reason=\"") + std::strerror(ENOENT) + "\"\n";
    const std::string said = service_log.text();
    EXPECT_NE(said.find("Cannot open log file. path=" + directory + "quarnel.sta" + reason), std::string::npos)
        << said;
    EXPECT_NE(said.find("Cannot open FERRORS.DAT file. path=" + directory + "ferrors.dat" + reason),
              std::string::npos)
        << said;
  }
  pipeline::pauses.clear();
  // A broken file and a good one behind it: both lines of the broken one
  // are lost, each with a pause, and the good one is still delivered.
  pipeline::source.bytes = header("NEWS", "ZIPB", "ABCDFILENAME.ZIP", 100) + std::string(100, 'b') +
                           footprint("NEWS", "ZIPB", "ABCDFILENAME.ZIP", 101) +
                           framed("NEWS", "ZIPB", "ABCDFILENAME.ZIP", std::string(100, 'g'));
  run_until_idle();
  EXPECT_EQ(pipeline::pauses, (std::vector<uint32_t>{1000, 1000, 1000}));
  EXPECT_EQ(file_errors, 1);
  EXPECT_EQ(files_written, 1);
  EXPECT_EQ(read_bytes(at("NEWS/NEWS0000.GZ")), std::string(100, 'g'));
  // Failing writers never create the missing directory.
  EXPECT_FALSE(std::filesystem::exists(at("NOSUCH")));
}

// The dumped JUNK file gives no line. The last file's footprint has a different name, and its line
// gives both reasons joined by " | ".
TEST_F(LogTest, ARunOfFiveLines) {
  write_run_log(LOG_STARTED, " ");
  pipeline::source.bytes = framed("NEWS", "ZIPB", "ABCDFILENAME.ZIP", "one") +
                           framed("JUNK", "ZIPB", "ABCDFILENAME.ZIP", "dumped") +
                           framed("MAIL", "ZIPB", "ABCDFILENAME.ZIP", "two") +
                           header("NEWS", "ZIPB", "ABCDFILENAME.ZIP", 3) + "bad" +
                           footprint("NEWS", "ZIPB", "OTHERNAME.ZIP   ", 3);
  run_until_idle();
  write_run_log(LOG_TERMINATED, " ");
  EXPECT_EQ(stats(),
            "12:34:56 Quarnel Started\r\n"
            "12:34:56 NEWS ZIPB ABCDFILENAME.ZIP 000003\r\n"
            "12:34:56 MAIL ZIPB ABCDFILENAME.ZIP 000003\r\n"
            "12:34:56 NEWS ZIPB ABCDFILENAME.ZIP 000003 (Aborted) incorrect foot print | "
            "unexpected filename\r\n"
            "12:34:56 Quarnel Terminated\r\n");
  EXPECT_EQ(files_dumped, 1);
}

}  // namespace
