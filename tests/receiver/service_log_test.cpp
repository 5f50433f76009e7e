// What reaches the service log of the bytes a line is made of: host paths in
// UTF-8 as they are, DOS and broadcast bytes as their CP437 glyphs, never a
// control character or a broken UTF-8 sequence.
#include "receiver/service_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/console/console_screen.h"
#include "receiver/ring.h"

namespace {

std::string logged(const std::string& text) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  console_set_text_output(stream);
  service_log(SERVICE_INFO, "%s", text.c_str());
  console_set_text_output(stdout);
  std::fclose(stream);
  std::string line(buffer, size);
  std::free(buffer);
  // The time stamp before the text, and the line's end, are not the point.
  const size_t text_start = line.find(' ');
  if (text_start != std::string::npos) line.erase(0, text_start + 1);
  while (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

TEST(ServiceLogText, HostUtf8IsKeptAndOtherBytesBecomeGlyphs) {
  const struct {
    const char* what;
    std::string given;
    std::string shown;
  } cases[] = {
      {"plain ASCII", "file written path=/srv/NEWS/A.GZ", "file written path=/srv/NEWS/A.GZ"},
      {"a UTF-8 host path", "path=/srv/\xC3\x9C" "bertragung/A.GZ", "path=/srv/\xC3\x9C" "bertragung/A.GZ"},
      {"three and four byte UTF-8", "\xE2\x82\xAC \xF0\x9F\x93\xA1", "\xE2\x82\xAC \xF0\x9F\x93\xA1"},
      {"a CP437 byte of a broadcast name", "name=\x8E.TXT", "name=\xC3\x84.TXT"},  // 0x8E is Ä
      {"a lone lead byte before ASCII", "\xC3(", "\xE2\x94\x9C("},                  // 0xC3 is ├
      {"an overlong form", "\xC0\xAF", "\xE2\x94\x94\xC2\xBB"},                      // └»
      {"a UTF-16 surrogate", "\xED\xA0\x80", "\xCF\x86\xC3\xA1\xC3\x87"},            // φáÇ
      {"a cut sequence at the end", "x\xE2\x82", "x\xCE\x93\xC3\xA9"},               // Γé
      {"control characters", "a\x1B[2Jb", "a\xE2\x86\x90[2Jb"},                     // ← for ESC
      {"line ends dropped", "one\r\ntwo", "onetwo"},
  };
  for (const auto& c : cases) EXPECT_EQ(logged(c.given), c.shown) << c.what;
}

// The high-water mark reports what the ring held, never the program's fill
// count beyond the ring's size (it runs past it while a too-large file is
// skipped).
TEST(ServiceLogFigures, RingHighWaterStopsAtTheRingsSize) {
  service_log_note_received(100, 5000);
  EXPECT_GE(service_log_figures().ring_high_water, 5000);
  service_log_note_received(100, RING_BYTES + 70000);
  EXPECT_EQ(service_log_figures().ring_high_water, RING_BYTES);
}

}  // namespace
