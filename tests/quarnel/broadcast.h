#pragma once
// Broadcast streams for the tests: each file framed by a 57-byte header
// record of kind TOP in front of its body and a footprint of kind BOT
// behind it.
#include <cstdint>
#include <cstdio>
#include <string>

inline std::string broadcast_record(const std::string& type, const std::string& variant,
                                    const std::string& name, int32_t length,
                                    const std::string& kind) {
  char fields[64];
  std::snprintf(fields, sizeof fields, "%-4.4s,%-4.4s,%-16.16s,%08ld,%-3.3s.", type.c_str(),
                variant.c_str(), name.c_str(), static_cast<long>(length), kind.c_str());
  return std::string("\x01########PAGESAT,") + fields;
}

inline std::string framed_file(const std::string& type, const std::string& variant,
                               const std::string& name, const std::string& body) {
  const int32_t length = static_cast<int32_t>(body.size());
  return broadcast_record(type, variant, name, length, "TOP") + body +
         broadcast_record(type, variant, name, length, "BOT");
}

// A body of `size` bytes of every value, different for each seed.
inline std::string test_body(size_t size, uint32_t seed) {
  std::string body(size, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (char& byte : body) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return body;
}

// A record whose name field holds `name` as it stands, ended by zero bytes
// instead of blanks, so that the name is exactly what the receiver reads.
inline std::string record_named(const std::string& type, const std::string& name, int32_t length,
                                const char* kind, const std::string& variant = "ZIPA") {
  std::string record = broadcast_record(type, variant, "", length, kind);
  std::string field = name;
  field.resize(16, '\0');
  record.replace(27, 16, field);
  return record;
}

inline std::string file_named(const std::string& type, const std::string& name, const std::string& body) {
  const auto length = static_cast<int32_t>(body.size());
  return record_named(type, name, length, "TOP") + body + record_named(type, name, length, "BOT");
}
