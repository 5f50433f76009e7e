/*
 * Writes and reads the tab-separated "file" lines of a manifest, one per framed file, and computes
 * the outcome a receiver should report for it. Text fields that may hold any byte go through a hex
 * escape so that tabs and line breaks never split a line, and the parser reverses it. Numbers are
 * checked on the way in, and a line that fails any check leaves the caller's record untouched.
 */
#include "tools/manifest.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/broadcast_frame.h"

std::string manifest_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Control bytes, bytes 0x7F and above, and the backslash itself become \xHH; example: a tab
    // becomes \x09 and a backslash \x5C. Because backslashes are always escaped, unescaping an
    // escaped text gives back the original exactly.
    if (u < 0x20 || u >= 0x7F || c == '\\') {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string manifest_unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Needs four characters from the backslash, in either hex case; a malformed escape is copied
    // as it stands.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hex_value(text[i + 2]) >= 0 &&
        hex_value(text[i + 3]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 2]) * 16 + hex_value(text[i + 3]));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string manifest_file_line(const ManifestFile& file) {
  std::string line = "file";
  auto field = [&line](std::string_view text) {
    line += '\t';
    line += text;
  };
  field(std::to_string(file.sequence));
  field(std::to_string(file.offset));
  field(manifest_escape(file.type));
  field(manifest_escape(file.variant));
  field(manifest_escape(file.name));
  field(std::to_string(file.length));
  field(std::to_string(file.sent));
  // The fault label and outcome are written unescaped, so a tab in either would break the 11-field
  // count the parser requires.
  field(file.fault);
  field(file.outcome);
  field(manifest_escape(file.source));
  return line;
}

static bool to_int64(const std::string& text, int64_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // Fails on an empty field or any trailing character; example: "12" parses, "12x" does not.
  value = std::strtoll(text.c_str(), &end, 10);
  return *end == '\0';
}

bool parse_manifest_file_line(std::string_view line, ManifestFile& file) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    fields.emplace_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  // Order: tag, sequence, offset, type, variant, name, length, sent, fault, outcome, source, as
  // manifest_file_line writes them.
  if (fields.size() != 11 || fields[0] != "file") return false;
  ManifestFile parsed;
  if (!to_int64(fields[1], parsed.sequence) || !to_int64(fields[2], parsed.offset) ||
      !to_int64(fields[6], parsed.length) || !to_int64(fields[7], parsed.sent)) {
    return false;
  }
  parsed.type = manifest_unescape(fields[3]);
  parsed.variant = manifest_unescape(fields[4]);
  parsed.name = manifest_unescape(fields[5]);
  parsed.fault = fields[8];
  parsed.outcome = fields[9];
  parsed.source = manifest_unescape(fields[10]);
  file = std::move(parsed);
  return true;
}

const char* expected_outcome(FaultKind fault, int64_t declared_length) {
  // Example: a 300000-byte body framed with no fault still expects the oversize outcome, because
  // it does not fit the receiver's ring.
  if (declared_length > RECEIVER_LARGEST_BODY) return fault_info(FaultKind::OVERSIZE_LENGTH).outcome;
  return fault_info(fault).outcome;
}
