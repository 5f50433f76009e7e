#pragma once
// The sender's account of what it sent, one tab-separated line per piece of
// the stream, written as each piece leaves so that a watcher can follow it:
//
//   # qrsend manifest 1<TAB>seed=S<TAB>to=DEST
//   noise<TAB>OFFSET<TAB>COUNT
//   file<TAB>SEQ<TAB>OFFSET<TAB>TYPE<TAB>VARIANT<TAB>NAME<TAB>LENGTH<TAB>SENT<TAB>FAULT<TAB>OUTCOME<TAB>SOURCE
//   end<TAB>BYTES<TAB>FILES<TAB>FAULTS
//
// OFFSET counts bytes from the start of the stream; LENGTH is the header's
// length, SENT the body bytes sent; OUTCOME is "filed" for a good file (the
// receiver writes or dumps it by its type) or the reason the receiver gives.
// Texts keep their blanks; bytes below 0x20, 0x7F and above, and the
// backslash are written as \xHH.
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/broadcast_frame.h"

struct ManifestFile {
  int64_t sequence;
  int64_t offset;
  std::string type, variant, name;
  int64_t length;
  int64_t sent;
  std::string fault;
  std::string outcome;
  std::string source;
};

std::string manifest_escape(std::string_view text);
std::string manifest_unescape(std::string_view text);

std::string manifest_file_line(const ManifestFile& file);
// False when the line is not a "file" line.
bool parse_manifest_file_line(std::string_view line, ManifestFile& file);

// What the receiver makes of a file: the overflow rule comes before every
// footprint check, so a body too large for the ring is dumped whatever else
// is wrong with it.
const char* expected_outcome(FaultKind fault, int64_t declared_length);
