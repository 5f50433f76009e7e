#pragma once
// Framing of files into the broadcast stream: a 57-byte header record of kind
// "TOP", the body, and a 57-byte footprint record of kind "BOT" carrying the
// same name and length. Also the deliberate faults a receiver must survive,
// each placed so that its outcome at the receiver is known in advance.
#include <cstdint>
#include <string>
#include <string_view>

constexpr int32_t BROADCAST_RECORD_SIZE = 57;
// The largest body the receiver's ring takes; a longer one is dumped.
constexpr int32_t RECEIVER_LARGEST_BODY = 257989;
// The length field holds eight decimal digits.
constexpr int32_t BROADCAST_LARGEST_LENGTH = 99999999;

// What a record says about its file. Widths are exact on the wire: type and
// variant 4 characters, name 16; shorter texts are padded with blanks.
struct FrameLabel {
  std::string type;
  std::string variant;
  std::string name;
};

enum class FaultKind : uint8_t {
  NONE,
  MISSING_FOOTPRINT,  // no footprint behind the body
  WRONG_KIND,         // footprint of another kind than "BOT"
  OTHER_NAME,         // footprint names another file
  OTHER_LENGTH,       // footprint gives another length
  TRUNCATED_BODY,     // 1 to 56 bytes of the body never sent
  OVERSIZE_LENGTH,    // body longer than the receiver's ring
};
constexpr int FAULT_KIND_COUNT = 7;

struct FaultInfo {
  FaultKind kind;
  const char* label;     // command-line and manifest name
  const char* outcome;   // what the receiver reports for it
};
// Indexed by FaultKind.
extern const FaultInfo FAULT_TABLE[FAULT_KIND_COUNT];

const FaultInfo& fault_info(FaultKind kind);
// False when the label names no fault.
bool fault_from_label(std::string_view label, FaultKind& kind);

enum class LengthStyle : uint8_t { LEADING_ZEROS, LEADING_BLANKS };

// One 57-byte record. False (with a reason) when a field does not fit or the
// length cannot be written in eight digits or is not positive.
bool make_record(const FrameLabel& label, int64_t length, std::string_view kind, LengthStyle style,
                 std::string& record, std::string& error);

// How one framed file ended up on the wire.
struct FramedFile {
  std::string bytes;        // everything written for this file
  int64_t declared_length;  // the header's length
  int64_t body_sent;        // body bytes actually sent
};

// Frames a body with the given fault. `detail` picks the variable part of a
// fault (how much of a body is cut, which letter of a name changes, how much
// too large an oversize body is); any value gives a valid fault.
// The bytes of a faulty file are followed by a guard where needed so that the
// next file framed behind it is never swallowed by the receiver's recovery:
// after a failed footprint check it resumes hunting 57 bytes into the body,
// and a missing footprint must not be mistaken for a record of the next file.
bool frame_file(const FrameLabel& label, std::string_view body, FaultKind fault, uint64_t detail,
                LengthStyle style, FramedFile& framed, std::string& error);
