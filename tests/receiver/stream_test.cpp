// Hundreds of broadcast files of random sizes, noise between them and broken
// footprints of every kind, sent unpaced through the real receive step,
// scanner, delivery and log files.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/receiver/pipeline_fixture.h"

namespace {

using pipeline::footprint;
using pipeline::header;
using pipeline::length_text;
using pipeline::record_bytes;

// Outcome each sent file is expected to have: stored and logged, dropped without a log line,
// logged as aborted, or dropped for its size. FITS_OR_TOO_LARGE is settled afterwards by whether
// the file exists.
enum class Fate { WRITTEN, UNWANTED, BROKEN, TOO_LARGE, FITS_OR_TOO_LARGE };

// One sent file and what the check loop expects of it; stored stays empty except for WRITTEN files
// and every FIDO file.
struct SentFile {
  Fate fate;
  std::string type, variant, name;
  std::string body;
  std::string stored;  // host path relative to the test directory
  std::string reason;
};

class StreamTest : public PipelineTest {
 protected:
  // Fixed seed, so every run builds the same stream and draws the same burst sizes.
  std::mt19937 random{20260512};

  int32_t uniform(int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(random);
  }

  std::string random_bytes(size_t count) {
    std::string bytes(count, '\0');
    for (char& b : bytes) b = static_cast<char>(uniform(0, 255));
    return bytes;
  }

  // About 55 in 100 sizes fall in 1 to 2000 bytes, 30 in 2000 to 30000 and 15 in 30000 to 140000;
  // both bounds of uniform are inclusive.
  int32_t random_size() {
    const int32_t pick = uniform(0, 99);
    if (pick < 55) return uniform(1, 2000);
    if (pick < 85) return uniform(2000, 30000);
    return uniform(30000, 140000);
  }

  // Expected log line for a file, with the length zero-padded to six digits, e.g. 1234 becomes
  // 001234; snprintf cuts anything past 95 characters.
  static std::string line(const std::string& type, const std::string& variant,
                          const std::string& name, size_t length) {
    char text[96];
    std::snprintf(text, sizeof text, "12:34:56 %s %s %s %06zu", type.c_str(), variant.c_str(),
                  name.c_str(), length);
    return text;
  }
};

// The five ways a footprint can fail, as the stream breaks them.
struct Break {
  const char* reason;
  std::string (*make)(const SentFile& file);
};

// Indexed by i % 5 in the test, so the order of the entries decides which broken file gets which
// reason.
const Break BREAKS[] = {
    {"foot print not found",
     [](const SentFile& f) {
       std::string r = footprint(f.type, f.variant, f.name, static_cast<long>(f.body.size()));
       // With its first byte changed, the scanner never recognises a footprint after the body.
       r[0] = '*';
       return r;
     }},
    {"foot print did not parse properly",
     [](const SentFile& f) {
       std::string r = footprint(f.type, f.variant, f.name, static_cast<long>(f.body.size()));
       r[56] = ',';
       return r;
     }},
    {"incorrect foot print",
     [](const SentFile& f) {
       return record_bytes(f.type, f.variant, f.name, length_text(static_cast<long>(f.body.size())),
                           "EOT");
     }},
    {"incorrect foot print | unexpected filename",
     [](const SentFile& f) {
       // The name differs from the one in the header, and the logged reason joins two messages
       // with " | ".
       return footprint(f.type, f.variant, "ABCDWRONGNAME.ZZ", static_cast<long>(f.body.size()));
     }},
    {"file length mismatched",
     [](const SentFile& f) {
       // Claims one byte more than the body holds.
       return footprint(f.type, f.variant, f.name, static_cast<long>(f.body.size()) + 1);
     }},
};

TEST_F(StreamTest, EveryFileThatFitsArrivesWholeAndEveryLossIsReported) {
  std::vector<SentFile> files;
  std::string stream;
  int16_t number = 0;
  const int file_count = 320;
  for (int i = 0; i < file_count; ++i) {
    SentFile f;
    char name[24];
    // For example i = 42 gives ABCDF0000042.ZIP, and substr(4, 8) below takes F0000042 from it for
    // the FIDO host name.
    std::snprintf(name, sizeof name, "ABCDF%07d.ZIP", i);
    f.name = name;
    f.variant = "PKT1";
    int32_t size = random_size();
    // pick and size are drawn for every file, the two fixed ones too, so each file uses the same
    // number of draws. pick 0-19 is NEWS, 20-39 news, 40-59 MAIL, 60-69 FIDO ZIPB, 70-79 FIDO
    // PKT1, 80-86 JUNK and the rest broken NEWS.
    const int32_t pick = uniform(0, 99);
    if (i == 100) {
      f.fate = Fate::TOO_LARGE;
      f.type = "NEWS";
      size = 257990;
    } else if (i == 200) {
      // Fits only when the lap it lands in is long enough; never corrupted.
      f.fate = Fate::FITS_OR_TOO_LARGE;
      f.type = "FIDO";
      size = 257989;
    } else if (pick < 40) {
      f.fate = Fate::WRITTEN;
      f.type = pick < 20 ? "NEWS" : "news";
    } else if (pick < 60) {
      f.fate = Fate::WRITTEN;
      f.type = "MAIL";
    } else if (pick < 80) {
      f.fate = Fate::WRITTEN;
      f.type = "FIDO";
      f.variant = pick < 70 ? "ZIPB" : "PKT1";
    } else if (pick < 87) {
      f.fate = Fate::UNWANTED;
      f.type = "JUNK";
    } else {
      f.fate = Fate::BROKEN;
      f.type = "NEWS";
    }
    f.body = random_bytes(static_cast<size_t>(size));
    const long length = static_cast<long>(f.body.size());
    // FIDO files are named from the broadcast name. Other written files take a number shared by
    // NEWS and MAIL in send order, e.g. NEWS/NEWS0000.GZ, then MAIL/MAIL0001.BAG, then a
    // lower-case file NEWS/news0002.GZ. A file that is not written takes no number.
    if (f.type == "FIDO") {
      f.stored = "FIDO/" + f.name.substr(4, 8) + (f.variant == "ZIPB" ? ".end" : ".ZIP");
    } else if (f.fate == Fate::WRITTEN) {
      char stored[32];
      std::snprintf(stored, sizeof stored, "%s/%s%04d.%s", f.type == "MAIL" ? "MAIL" : "NEWS",
                    f.type.c_str(), number++, f.type == "MAIL" ? "BAG" : "GZ");
      f.stored = stored;
    }
    std::string foot = footprint(f.type, f.variant, f.name, length);
    if (f.fate == Fate::BROKEN) {
      const Break& broken = BREAKS[i % 5];
      f.reason = broken.reason;
      foot = broken.make(f);
    }
    // Up to 400 noise bytes go before each header.
    stream += random_bytes(static_cast<size_t>(uniform(0, 400)));
    stream += header(f.type, f.variant, f.name, length) + f.body + foot;
    files.push_back(std::move(f));
  }

  // After two dumps the counter reads 2 and counts on from there (999999, 2, 3, ...), so its final
  // value equals the number of dumped files.
  files_dumped = 999998;  // the second dumped file shows the wrap to 2
  pipeline::source.bytes = stream;
  // Random bursts of 1 to 6000 bytes; frame_step runs only on the passes where pump_receive
  // returns 1.
  while (pipeline::source.taken < pipeline::source.bytes.size()) {
    pipeline::source.burst = uniform(1, 6000);  // unpaced: often more than a pass takes
    if (pump_receive(serve_operator_between_bytes) == 1) frame_step();
  }
  // Once the source is used up, the work still queued is run to the end.
  pipeline::source.burst = 4096;
  run_until_idle();

  std::string expected_stats;
  std::string expected_failed;
  int32_t written = 0, broken = 0, dumped = 0;
  size_t stored_files = 0;
  // The expected logs are built in send order, so the order of the lines is checked as well.
  for (const SentFile& f : files) {
    SCOPED_TRACE(f.name);
    const size_t length = f.body.size();
    switch (f.fate) {
      case Fate::WRITTEN:
        EXPECT_TRUE(read_bytes(at(f.stored)) == f.body) << f.stored << " differs";
        expected_stats += line(f.type, f.variant, f.name, length) + "\r\n";
        ++written;
        ++stored_files;
        break;
      case Fate::FITS_OR_TOO_LARGE:
        // Whether the file at index 200 was stored is read from the disk. Either result passes,
        // but a stored copy must be whole.
        if (std::filesystem::exists(at(f.stored))) {
          EXPECT_TRUE(read_bytes(at(f.stored)) == f.body) << f.stored << " differs";
          expected_stats += line(f.type, f.variant, f.name, length) + "\r\n";
          ++written;
          ++stored_files;
        } else {
          ++dumped;
        }
        break;
      case Fate::UNWANTED:
      case Fate::TOO_LARGE:
        ++dumped;
        break;
      case Fate::BROKEN: {
        // An aborted file goes to both the stats log and the failed log with the same text.
        const std::string aborted = line(f.type, f.variant, f.name, length) + " (Aborted) " + f.reason + "\r\n";
        expected_stats += aborted;
        expected_failed += aborted;
        ++broken;
        break;
      }
    }
  }
  // At least five broken files must have been sent for the break checks to mean anything.
  ASSERT_GE(broken, 5);
  EXPECT_EQ(stats(), expected_stats);
  EXPECT_EQ(failed(), expected_failed);
  EXPECT_EQ(files_written, written);
  EXPECT_EQ(file_errors, broken);
  EXPECT_EQ(files_dumped, dumped) << "counted on from 999,998 through 999,999 and 2";
  size_t on_disk = 0;
  // Counts every entry in the three directories, so a leftover temporary or extra file fails the
  // comparison.
  for (const char* directory : {"NEWS", "MAIL", "FIDO"})
    on_disk += static_cast<size_t>(std::distance(std::filesystem::directory_iterator(at(directory)),
                                                 std::filesystem::directory_iterator()));
  EXPECT_EQ(on_disk, stored_files) << "no stray or temporary files";
}

}  // namespace
