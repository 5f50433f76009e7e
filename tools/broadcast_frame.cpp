#include "tools/broadcast_frame.h"

#include <algorithm>
#include <cstdio>

const FaultInfo FAULT_TABLE[FAULT_KIND_COUNT] = {
    {FaultKind::NONE, "none", "filed"},
    {FaultKind::MISSING_FOOTPRINT, "missing-footprint", "foot print not found"},
    {FaultKind::WRONG_KIND, "wrong-kind", "incorrect foot print"},
    {FaultKind::OTHER_NAME, "other-name", "incorrect foot print | unexpected filename"},
    {FaultKind::OTHER_LENGTH, "other-length", "file length mismatched"},
    // The footprint then starts before the place the header promised, so the
    // byte found there is one of the footprint's text characters.
    {FaultKind::TRUNCATED_BODY, "truncated-body", "foot print not found"},
    {FaultKind::OVERSIZE_LENGTH, "oversize-length", "File is too large for buffer!"},
};

// Kinds that are neither "BOT" nor "TOP": a footprint of kind "TOP" would be
// taken for the header of a new file once the receiver hunts again.
static const char* const WRONG_KINDS[] = {"bot", "EOF", "B0T"};

static const char RECORD_MARKER[] = "\x01########PAGESAT,";

const FaultInfo& fault_info(FaultKind kind) { return FAULT_TABLE[static_cast<int>(kind)]; }

bool fault_from_label(std::string_view label, FaultKind& kind) {
  for (const FaultInfo& info : FAULT_TABLE) {
    if (label == info.label) {
      kind = info.kind;
      return true;
    }
  }
  return false;
}

static bool append_field(std::string& record, const std::string& text, size_t width, const char* what,
                         std::string& error) {
  if (text.size() > width) {
    error = std::string(what) + " \"" + text + "\" is longer than " + std::to_string(width) + " characters";
    return false;
  }
  record += text;
  record.append(width - text.size(), ' ');
  return true;
}

bool make_record(const FrameLabel& label, int64_t length, std::string_view kind, LengthStyle style,
                 std::string& record, std::string& error) {
  if (length == 0) {
    error = "an empty file cannot be framed: a record's length must not be 0";
    return false;
  }
  if (length < 0 || length > BROADCAST_LARGEST_LENGTH) {
    error = "length " + std::to_string(length) + " does not fit a record (1 to 99999999)";
    return false;
  }
  if (kind.size() != 3) {
    error = "record kind must have 3 characters";
    return false;
  }
  std::string out = RECORD_MARKER;
  if (!append_field(out, label.type, 4, "type", error)) return false;
  out += ',';
  if (!append_field(out, label.variant, 4, "second code", error)) return false;
  out += ',';
  if (!append_field(out, label.name, 16, "name", error)) return false;
  out += ',';
  char digits[16];
  std::snprintf(digits, sizeof digits, style == LengthStyle::LEADING_ZEROS ? "%08ld" : "%8ld",
                static_cast<long>(length));
  out += digits;
  out += ',';
  out += kind;
  out += '.';
  record = std::move(out);
  return true;
}

// A byte of a name changed into another byte of the same kind, so that the
// record still parses and only the comparison of the names fails.
static char other_name_byte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7E) return static_cast<char>(u + 1);
  if (u == 0x7E) return '!';
  return '?';
}

bool frame_file(const FrameLabel& label, std::string_view body, FaultKind fault, uint64_t detail,
                LengthStyle style, FramedFile& framed, std::string& error) {
  int64_t declared = static_cast<int64_t>(body.size());
  std::string padding;  // bytes added behind the body to make it oversize
  if (fault == FaultKind::OVERSIZE_LENGTH) {
    const int64_t oversize = RECEIVER_LARGEST_BODY + 1 + static_cast<int64_t>(detail % 4096);
    if (declared < oversize) {
      padding.assign(static_cast<size_t>(oversize - declared), '\0');
      declared = oversize;
    }
  }

  std::string header;
  if (!make_record(label, declared, "TOP", style, header, error)) return false;

  FrameLabel foot_label = label;
  int64_t foot_length = declared;
  std::string_view foot_kind = "BOT";
  std::string_view sent_body = body;
  bool with_footprint = true;
  std::string guard;

  switch (fault) {
    case FaultKind::NONE:
    case FaultKind::OVERSIZE_LENGTH:
      break;
    case FaultKind::MISSING_FOOTPRINT:
      with_footprint = false;
      // The byte where the footprint should start must not be a record
      // marker, and the next file must start no earlier than 57 bytes into
      // this body, where the receiver resumes its hunt.
      guard.assign(static_cast<size_t>(std::max<int64_t>(1, BROADCAST_RECORD_SIZE - declared)), '\0');
      break;
    case FaultKind::WRONG_KIND:
      foot_kind = WRONG_KINDS[detail % (sizeof WRONG_KINDS / sizeof WRONG_KINDS[0])];
      break;
    case FaultKind::OTHER_NAME: {
      foot_label.name.resize(16, ' ');
      const size_t at = detail % 16;
      foot_label.name[at] = other_name_byte(foot_label.name[at]);
      break;
    }
    case FaultKind::OTHER_LENGTH: {
      const int64_t delta = 1 + static_cast<int64_t>(detail % 9);
      foot_length = declared + delta <= BROADCAST_LARGEST_LENGTH ? declared + delta : declared - delta;
      break;
    }
    case FaultKind::TRUNCATED_BODY: {
      // Cut at most 56 bytes: the place the header promised for the footprint
      // then falls inside the footprint that was sent, never on its marker.
      const int64_t most = std::min<int64_t>(BROADCAST_RECORD_SIZE - 1, declared);
      const int64_t cut = 1 + static_cast<int64_t>(detail % static_cast<uint64_t>(most));
      sent_body = body.substr(0, body.size() - static_cast<size_t>(cut));
      break;
    }
  }

  std::string footprint;
  if (with_footprint && !make_record(foot_label, foot_length, foot_kind, style, footprint, error)) return false;

  framed.bytes.clear();
  framed.bytes.reserve(header.size() + sent_body.size() + padding.size() + footprint.size() + guard.size());
  framed.bytes += header;
  framed.bytes += sent_body;
  framed.bytes += padding;
  framed.bytes += footprint;
  framed.bytes += guard;
  framed.declared_length = declared;
  framed.body_sent = static_cast<int64_t>(sent_body.size() + padding.size());
  return true;
}
