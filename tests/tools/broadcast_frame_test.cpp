/*
 * Checks the sender's framing of a file between a 57-byte header and a 57-byte footprint, the
 * fault kinds it can plant, and the send plan's fault-rate and noise helpers. frame_file builds
 * whole framed files and make_record builds single records. A receiver model written here, parse
 * and receive_first_file, reads the framed bytes back. It shows that each fault gives its expected
 * reason and that the hunt for the next header lands exactly on the following file. The fault-rate
 * and noise tests use fixed seeds, so their draws repeat from run to run.
 */
#include "tools/broadcast_frame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/send_plan.h"

namespace {

// Layout of every record: the 17-byte prefix, then type at 17 (4 bytes), variant at 22 (4), name
// at 27 (16), length at 44 (8 digits) and kind at 53 (3), with commas at 21, 26, 43 and 52 and a
// period at 56, 57 bytes in all.
const char EXAMPLE_HEADER[] = "\x01########PAGESAT,NEWS,ZIPB,ABCDFILENAME.ZIP,00012345,TOP.";
const char EXAMPLE_FOOTPRINT[] = "\x01########PAGESAT,NEWS,ZIPB,ABCDFILENAME.ZIP,00012345,BOT.";

// Byte i is (i*7 + seed) mod 251 plus 2, so every byte lies in 2..252 and a body never holds the
// 0x01 marker that starts a record; for seed 0 the bytes run 2, 9, 16 and so on.
std::string patterned_body(size_t size, char seed = 0) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed)) % 251 + 2);
  return body;
}

TEST(BroadcastFrame, ExampleFileIsFramedByteForByte) {
  const std::string body = patterned_body(12345);
  FramedFile framed;
  std::string error;
  ASSERT_TRUE(frame_file({"NEWS", "ZIPB", "ABCDFILENAME.ZIP"}, body, FaultKind::NONE, 0,
                         LengthStyle::LEADING_ZEROS, framed, error))
      << error;
  const std::string expected = std::string(EXAMPLE_HEADER, 57) + body + std::string(EXAMPLE_FOOTPRINT, 57);
  EXPECT_EQ(framed.bytes, expected);
  EXPECT_EQ(framed.declared_length, 12345);
  EXPECT_EQ(framed.body_sent, 12345);
}

TEST(BroadcastFrame, RecordFieldsArePaddedOrRefused) {
  // Short fields are padded with trailing blanks to 4, 4 and 16 bytes, and the length to 8 places
  // with zeros or blanks; a length outside 1..99999999 or a field one byte wider than its slot is
  // refused with a message.
  struct Case {
    FrameLabel label;
    int64_t length;
    LengthStyle style;
    const char* expected;  // nullptr: refused
  } cases[] = {
      {{"NEWS", "ZIPB", "ABCDFILENAME.ZIP"}, 12345, LengthStyle::LEADING_BLANKS,
       "\x01########PAGESAT,NEWS,ZIPB,ABCDFILENAME.ZIP,   12345,TOP."},
      {{"RIME", "X", "short"}, 1, LengthStyle::LEADING_ZEROS,
       "\x01########PAGESAT,RIME,X   ,short           ,00000001,TOP."},
      {{"MAIL", "ZIPB", "ABCDFILENAME.ZIP"}, 99999999, LengthStyle::LEADING_ZEROS,
       "\x01########PAGESAT,MAIL,ZIPB,ABCDFILENAME.ZIP,99999999,TOP."},
      {{"NEWS", "ZIPB", "ABCDFILENAME.ZIP"}, 100000000, LengthStyle::LEADING_ZEROS, nullptr},
      {{"NEWS", "ZIPB", "ABCDFILENAME.ZIP"}, 0, LengthStyle::LEADING_ZEROS, nullptr},
      {{"NEWS", "ZIPB", "ABCDFILENAME.ZIP"}, -5, LengthStyle::LEADING_ZEROS, nullptr},
      {{"NEWSX", "ZIPB", "A"}, 10, LengthStyle::LEADING_ZEROS, nullptr},
      {{"NEWS", "ZIPBX", "A"}, 10, LengthStyle::LEADING_ZEROS, nullptr},
      {{"NEWS", "ZIPB", "ABCDFILENAME.ZIPX"}, 10, LengthStyle::LEADING_ZEROS, nullptr},
  };
  for (const Case& c : cases) {
    std::string record, error;
    const bool made = make_record(c.label, c.length, "TOP", c.style, record, error);
    if (c.expected == nullptr) {
      EXPECT_FALSE(made) << c.label.type << " " << c.length;
      EXPECT_FALSE(error.empty());
    } else {
      ASSERT_TRUE(made) << error;
      EXPECT_EQ(record, std::string(c.expected, 57));
    }
  }
}

// A model of the receiver's footprint check and of where it hunts again,
// independent of the sender's code: it tells what a receiver reports for the
// first file of a stream and where the next header it finds starts.
struct Record {
  std::string type, variant, name, kind;
  long length;
};

// Accepts a record at offset at only if all 57 bytes are present, the prefix, commas and period
// sit in place, and strtol reads the length as nonzero; strtol skips leading blanks, so both
// length styles parse alike.
bool parse(const std::string& s, size_t at, Record& r) {
  if (at + 57 > s.size() || s.compare(at, 17, "\x01########PAGESAT,") != 0) return false;
  if (s[at + 21] != ',' || s[at + 26] != ',' || s[at + 43] != ',' || s[at + 52] != ',' || s[at + 56] != '.')
    return false;
  const std::string digits = s.substr(at + 44, 8);
  const long length = std::strtol(digits.c_str(), nullptr, 10);
  if (length == 0) return false;
  r = Record{s.substr(at + 17, 4), s.substr(at + 22, 4), s.substr(at + 27, 16), s.substr(at + 53, 3), length};
  return true;
}

struct Verdict {
  std::string outcome;
  size_t next_header;  // where the hunt that follows finds a header, or npos
};

// Judges only once the header at 0 is a TOP record and all 57 + length + 57 bytes have arrived,
// then tests the size limit, the marker byte, parsing, kind, name and length in that order; the
// first test that fails names the outcome.
Verdict receive_first_file(const std::string& s) {
  Record header, foot;
  if (!parse(s, 0, header) || header.kind != "TOP") return {"no header", std::string::npos};
  const size_t body = 57;
  const size_t needed = body + static_cast<size_t>(header.length) + 57;
  if (s.size() < needed) return {"waiting", std::string::npos};
  std::string outcome;
  // After a failed footprint the hunt resumes at 114, which is 57 bytes into the body, so it must
  // cross the rest of the body and the faulty footprint before it finds a header.
  size_t resume = body + 57;
  const size_t p = body + static_cast<size_t>(header.length);
  // Over 257989 the body is dumped, and the hunt may restart 4097 bytes before the frame's end:
  // with detail 7 the length is 257997, needed is 258111 and the hunt starts at 254014, inside the
  // padded body.
  if (header.length > 257989) {
    outcome = "File is too large for buffer!";
    resume = needed - 4097;  // the earliest the rewind can start
  } else if (s[p] != '\x01') {
    outcome = "foot print not found";
  } else if (!parse(s, p, foot)) {
    outcome = "foot print did not parse properly";
  } else if (foot.kind != "BOT") {
    outcome = "incorrect foot print";
  } else if (foot.name != header.name) {
    outcome = "incorrect foot print | unexpected filename";
  } else if (foot.length != header.length) {
    outcome = "file length mismatched";
  } else {
    outcome = "filed";
    resume = needed;
  }
  // A valid TOP record ends the hunt; any other valid record, such as a footprint, is skipped
  // whole, and any other byte moves the hunt on by one.
  for (size_t at = resume; at + 57 <= s.size();) {
    Record r;
    if (s[at] == '\x01' && parse(s, at, r)) {
      if (r.kind == "TOP") return {outcome, at};
      at += 57;
    } else {
      ++at;
    }
  }
  return {outcome, std::string::npos};
}

// Every fault gives its reason at the receiver, whatever the body size and
// the variable part of the fault, and never costs the file sent right
// behind it (no noise in between: the hardest case).
TEST(BroadcastFrame, EachFaultGivesItsReasonAndSparesTheNextFile) {
  const struct {
    FaultKind fault;
    const char* label;
    const char* reason;
  } faults[] = {
      {FaultKind::NONE, "none", "filed"},
      {FaultKind::MISSING_FOOTPRINT, "missing-footprint", "foot print not found"},
      {FaultKind::WRONG_KIND, "wrong-kind", "incorrect foot print"},
      {FaultKind::OTHER_NAME, "other-name", "incorrect foot print | unexpected filename"},
      {FaultKind::OTHER_LENGTH, "other-length", "file length mismatched"},
      {FaultKind::TRUNCATED_BODY, "truncated-body", "foot print not found"},
      {FaultKind::OVERSIZE_LENGTH, "oversize-length", "File is too large for buffer!"},
  };
  // Sizes straddle one and two record lengths, 57 and 114, and the details run from 0 to a
  // 13-digit value.
  const size_t sizes[] = {1, 2, 55, 56, 57, 58, 113, 114, 300, 20000};
  const uint64_t details[] = {0, 1, 2, 15, 55, 56, 4095, 1234567891234ull};
  for (const auto& f : faults) {
    EXPECT_STREQ(fault_info(f.fault).label, f.label);
    EXPECT_STREQ(fault_info(f.fault).outcome, f.reason);
    for (size_t size : sizes) {
      for (uint64_t detail : details) {
        SCOPED_TRACE(std::string(f.label) + " size " + std::to_string(size) + " detail " + std::to_string(detail));
        FramedFile faulty, next;
        std::string error;
        ASSERT_TRUE(frame_file({"NEWS", "ZIPB", "ABCDFILENAME.ZIP"}, patterned_body(size), f.fault, detail,
                               LengthStyle::LEADING_ZEROS, faulty, error))
            << error;
        // The hunt after the faulty file must land at faulty.bytes.size(), the first byte of this
        // file's header, and neither earlier nor later.
        ASSERT_TRUE(frame_file({"MAIL", "NONE", "next file"}, patterned_body(100, 9), FaultKind::NONE, 0,
                               LengthStyle::LEADING_ZEROS, next, error));
        const Verdict verdict = receive_first_file(faulty.bytes + next.bytes);
        EXPECT_EQ(verdict.outcome, f.reason);
        EXPECT_EQ(verdict.next_header, faulty.bytes.size());
        // The header always announces what the manifest reports.
        Record header;
        ASSERT_TRUE(parse(faulty.bytes, 0, header));
        EXPECT_EQ(header.length, faulty.declared_length);
        EXPECT_EQ(header.name, "ABCDFILENAME.ZIP");
      }
    }
  }
}

TEST(BroadcastFrame, FaultsChangeOnlyWhatTheyName) {
  const std::string body = patterned_body(12345);
  const std::string good = std::string(EXAMPLE_HEADER, 57) + body + std::string(EXAMPLE_FOOTPRINT, 57);
  auto framed = [&](FaultKind fault, uint64_t detail) {
    FramedFile f;
    std::string error;
    EXPECT_TRUE(frame_file({"NEWS", "ZIPB", "ABCDFILENAME.ZIP"}, body, fault, detail, LengthStyle::LEADING_ZEROS,
                           f, error));
    return f;
  };
  // Missing footprint: header and body, then one guard byte that is no marker.
  FramedFile missing = framed(FaultKind::MISSING_FOOTPRINT, 0);
  EXPECT_EQ(missing.bytes.substr(0, 57 + body.size()), good.substr(0, 57 + body.size()));
  EXPECT_EQ(missing.bytes.size(), 57 + body.size() + 1);
  EXPECT_NE(missing.bytes.back(), '\x01');
  // Truncated body: the footprint follows the cut body unchanged.
  FramedFile cut = framed(FaultKind::TRUNCATED_BODY, 9);
  // Detail 9 cuts detail + 1 = 10 bytes from the body's end, so 12335 body bytes go out.
  EXPECT_EQ(cut.body_sent, 12345 - 10);
  EXPECT_EQ(cut.bytes, good.substr(0, 57 + body.size() - 10) + std::string(EXAMPLE_FOOTPRINT, 57));
  // Footprint faults touch the footprint's one field only.
  const struct {
    FaultKind fault;
    size_t field_offset, field_size;
  } footprint_faults[] = {
      {FaultKind::WRONG_KIND, 53, 3}, {FaultKind::OTHER_NAME, 27, 16}, {FaultKind::OTHER_LENGTH, 44, 8}};
  for (const auto& c : footprint_faults) {
    FramedFile f = framed(c.fault, 3);
    ASSERT_EQ(f.bytes.size(), good.size());
    const size_t foot = 57 + body.size();
    for (size_t i = 0; i < good.size(); ++i) {
      const bool inside = i >= foot + c.field_offset && i < foot + c.field_offset + c.field_size;
      if (!inside) {
        ASSERT_EQ(f.bytes[i], good[i]) << "byte " << i << " of fault " << fault_info(c.fault).label;
      }
    }
    EXPECT_NE(f.bytes.substr(foot + c.field_offset, c.field_size), good.substr(foot + c.field_offset, c.field_size));
  }
  // Oversize: a real body of the announced size, padded behind the file.
  FramedFile big = framed(FaultKind::OVERSIZE_LENGTH, 7);
  // The declared length is one past the 257989 limit plus the detail: 257989 + 1 + 7 = 257997.
  // body_sent equals it, so the padding behind the real body counts as sent body.
  EXPECT_EQ(big.declared_length, 257989 + 1 + 7);
  EXPECT_EQ(big.body_sent, big.declared_length);
  EXPECT_EQ(big.bytes.substr(57, body.size()), body);
  EXPECT_EQ(big.bytes.size(), static_cast<size_t>(57 + big.declared_length + 57));
}

TEST(SendPlan, FaultsAreDrawnAtTheirRates) {
  FaultRates rates{};
  std::string error;
  // "all" spreads 0.6 over the six fault kinds at 0.1 each; the second rate then sets oversize to
  // zero, which leaves 0.5 without a fault.
  ASSERT_TRUE(add_fault_rate(rates, "all=0.6", error)) << error;
  ASSERT_TRUE(add_fault_rate(rates, "oversize-length=0", error)) << error;
  SendRandom random = send_random_seeded(42);
  int counts[FAULT_KIND_COUNT] = {};
  const int draws = 60000;
  for (int i = 0; i < draws; ++i) ++counts[static_cast<int>(pick_fault(rates, random))];
  // 0.1 each for five faults, none for oversize, 0.5 without a fault; the
  // margins are many standard deviations wide.
  for (int k = 1; k < FAULT_KIND_COUNT - 1; ++k) EXPECT_NEAR(counts[k], draws / 10, 600) << k;
  EXPECT_EQ(counts[static_cast<int>(FaultKind::OVERSIZE_LENGTH)], 0);
  EXPECT_NEAR(counts[0], draws / 2, 1000);
}

TEST(SendPlan, BadFaultRatesAreRefused) {
  // Refused in turn: no '=', an empty value, a share above 1, a share below 0, an unknown name,
  // "none" (which names no fault) and a value that is not a number.
  const char* bad[] = {"wrong-kind", "wrong-kind=", "wrong-kind=1.5", "wrong-kind=-0.1", "nosuch=0.1",
                       "none=0.1",   "wrong-kind=x"};
  for (const char* text : bad) {
    FaultRates rates{};
    std::string error;
    EXPECT_FALSE(add_fault_rate(rates, text, error)) << text;
    EXPECT_FALSE(error.empty());
  }
  FaultRates rates{};
  std::string error;
  ASSERT_TRUE(add_fault_rate(rates, "wrong-kind=0.7", error));
  // 0.7 plus 0.4 would pass 1 in all, so the second share is refused.
  EXPECT_FALSE(add_fault_rate(rates, "other-name=0.4", error));
  EXPECT_DOUBLE_EQ(rates.share[static_cast<int>(FaultKind::OTHER_NAME)], 0.0);  // unchanged after a refusal
}

TEST(SendPlan, SameSeedSameNoise) {
  SendRandom a = send_random_seeded(7), b = send_random_seeded(7), c = send_random_seeded(8);
  std::string na, nb, nc;
  append_noise(na, 1000, a);
  append_noise(nb, 1000, b);
  append_noise(nc, 1000, c);
  EXPECT_EQ(na, nb);
  EXPECT_NE(na, nc);
  EXPECT_EQ(na.size(), 1000u);
}

}  // namespace
