#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console/key_decoder.h"
#include "platform/bios/keyboard.h"

namespace {

// Decodes a whole input (nothing more to come) into key words, dropping
// sequences that are no key.
std::vector<uint16_t> decode_all(const std::string& input) {
  std::vector<uint16_t> keys;
  const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
  size_t at = 0;
  while (at < input.size()) {
    uint16_t key = 0;
    const size_t used = key_decode(bytes + at, input.size() - at, false, key);
    if (used == 0) {
      ADD_FAILURE() << "no progress at byte " << at;
      break;
    }
    at += used;
    if (key != BIOS_KEY_NOTHING) keys.push_back(key);
  }
  return keys;
}

std::string hex(const std::vector<uint16_t>& keys) {
  std::string text;
  for (const uint16_t key : keys) {
    char word[8];
    std::snprintf(word, sizeof word, "%04X ", key);
    text += word;
  }
  return text;
}

struct KeyCase {
  const char* terminal;
  std::string bytes;
  std::vector<uint16_t> keys;
};

const KeyCase KEY_CASES[] = {
    // Control characters: Enter arrives as CR once CR->NL translation is off;
    // Ctrl+J (LF) is Ctrl+Enter; Ctrl+C is Ctrl-Break's word 0.
    {"any", "\r", {BIOS_KEY_ENTER}},
    {"any", "\n", {BIOS_KEY_CTRL_ENTER}},
    {"any", "\t", {BIOS_KEY_TAB}},
    {"any", "\x7f", {BIOS_KEY_BACKSPACE}},
    {"any", "\b", {BIOS_KEY_BACKSPACE}},
    {"any", "\x03", {0x0000}},
    {"any", "\x01\x1a", {0x1E01, 0x2C1A}},
    {"any", std::string("\0", 1), {0x0300}},
    {"any", "\x1b", {BIOS_KEY_ESC}},
    {"any", "\x1b\x1b", {BIOS_KEY_ESC, BIOS_KEY_ESC}},
    // Printable characters carry the scan code of their US key.
    {"any", "aZ 1!?~", {0x1E61, 0x2C5A, 0x3920, 0x0231, 0x0221, 0x353F, 0x297E}},
    // Alt+key as Esc and the key.
    {"any", "\x1bx\x1b"
            "1\x1b\r",
     {0x2D00, 0x7800, 0x1C00}},
    // xterm, normal and application cursor keys, and the modified forms.
    {"xterm", "\x1b[A\x1b[B\x1b[C\x1b[D", {BIOS_KEY_UP, BIOS_KEY_DOWN, BIOS_KEY_RIGHT, BIOS_KEY_LEFT}},
    {"xterm", "\x1bOA\x1bOB\x1bOC\x1bOD", {BIOS_KEY_UP, BIOS_KEY_DOWN, BIOS_KEY_RIGHT, BIOS_KEY_LEFT}},
    {"xterm", "\x1b[H\x1b[F\x1bOH\x1bOF", {BIOS_KEY_HOME, BIOS_KEY_END, BIOS_KEY_HOME, BIOS_KEY_END}},
    {"xterm", "\x1b[1;5H\x1b[1;5F", {BIOS_KEY_CTRL_HOME, BIOS_KEY_CTRL_END}},
    {"xterm", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {BIOS_KEY_INSERT, BIOS_KEY_DELETE, 0x4900, 0x5100}},
    {"xterm", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
    {"xterm", "\x1b[15~\x1b[17~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
     {0x3F00, 0x4000, 0x4300, BIOS_KEY_F10, 0x8500, 0x8600}},
    {"xterm", "\x1b[21;2~\x1b[21;5~\x1b[21;3~\x1b[1;5P", {0x5D00, 0x6700, 0x7100, 0x5E00}},
    {"xterm", "\x1b[Z", {BIOS_KEY_SHIFT_TAB}},
    {"xterm", "\x1b[1;5A\x1b[1;3B\x1b[3;5~", {0x8D00, 0xA000, 0x9300}},
    // xterm modifyOtherKeys: a real Ctrl+Enter, and its other report form.
    {"xterm", "\x1b[27;5;13~\x1b[13;5u", {BIOS_KEY_CTRL_ENTER, BIOS_KEY_CTRL_ENTER}},
    {"xterm", "\x1b[27;5;99~\x1b[27;2;9~", {0x0000, BIOS_KEY_SHIFT_TAB}},
    // The kitty keyboard protocol (disambiguated Esc, Ctrl keys, keypad).
    {"kitty", "\x1b[27u\x1b[13;5u\x1b[99;5u\x1b[106;5u", {BIOS_KEY_ESC, BIOS_KEY_CTRL_ENTER, 0x0000,
                                                           BIOS_KEY_CTRL_ENTER}},
    {"kitty", "\x1b[97;5u\x1b[97;3u\x1b[57400u\x1b[57414u\x1b[57423;5u",
     {0x1E01, 0x1E00, 0x4F31, BIOS_KEY_ENTER, BIOS_KEY_CTRL_HOME}},
    {"kitty", "\x1b[97;1:3u", {0x1E61}},
    // The Linux console.
    {"linux", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00}},
    {"linux", "\x1b[1~\x1b[4~\x1b[A\x1b[21~", {BIOS_KEY_HOME, BIOS_KEY_END, BIOS_KEY_UP, BIOS_KEY_F10}},
    // rxvt's Home/End and Ctrl forms.
    {"rxvt", "\x1b[7~\x1b[8~\x1b[7^\x1b[8^", {BIOS_KEY_HOME, BIOS_KEY_END, BIOS_KEY_CTRL_HOME, BIOS_KEY_CTRL_END}},
    // Reports and unknown sequences are no keys and do not swallow the next.
    {"xterm", "\x1b[?1;2c\x1b[I\x1b[200~a", {0x1E61}},
    {"xterm", "\x1b[>0;276;0c\r", {BIOS_KEY_ENTER}},
    // UTF-8 text becomes code page 437 where the character exists there.
    {"any", "\xc3\xa9\xe2\x88\x9a\xc2\xbd", {0x0082, 0x00FB, 0x00AB}},
    {"any", "\xe2\x82\xac" "a", {0x1E61}},
    {"any", "\xff\x80" "b", {0x3062}},
};

TEST(KeyDecoder, TerminalSequencesGiveBiosKeyWords) {
  for (const KeyCase& c : KEY_CASES) {
    std::string shown;
    for (const char b : c.bytes) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "%02X ", static_cast<uint8_t>(b));
      shown += byte;
    }
    EXPECT_EQ(hex(decode_all(c.bytes)), hex(c.keys)) << c.terminal << ": " << shown;
  }
}

// Read in pieces, a sequence waits for the rest while more may come: every
// proper prefix of a sequence is incomplete, the whole of it is one key.
TEST(KeyDecoder, SplitSequencesWaitForTheirRest) {
  const std::string sequences[] = {"\x1b[1;5H", "\x1b[27;5;13~", "\x1bOP", "\x1b[[A",
                                   "\xe2\x88\x9a", "\x1b[21~", "\x1b"};
  for (const std::string& sequence : sequences) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(sequence.data());
    uint16_t key = 0;
    for (size_t length = 1; length < sequence.size(); ++length)
      EXPECT_EQ(key_decode(bytes, length, true, key), 0u) << sequence.substr(1) << " " << length;
    EXPECT_EQ(key_decode(bytes, sequence.size(), sequence.size() > 1, key), sequence.size());
    EXPECT_NE(key, BIOS_KEY_NOTHING);
  }
}

// Input that ends exactly at a page with no access behind it: a read past the
// last byte faults in any build, not only under a sanitizer.
class GuardedBytes {
 public:
  explicit GuardedBytes(const std::string& bytes) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* area = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return;
    area_ = static_cast<uint8_t*>(area);
    mprotect(area_ + page_, page_, PROT_NONE);
    data_ = area_ + page_ - bytes.size();
    std::memcpy(data_, bytes.data(), bytes.size());
  }
  ~GuardedBytes() {
    if (area_ != nullptr) munmap(area_, 2 * page_);
  }
  const uint8_t* data() const { return data_; }

 private:
  size_t page_ = 0;
  uint8_t* area_ = nullptr;
  uint8_t* data_ = nullptr;
};

// A keyboard read that ends inside a long CSI sequence: the parameter bytes
// run up to the decoder's sequence limit (64 bytes) and the buffer ends there.
TEST(KeyDecoder, LongSequencesEndingAtTheBufferAreNeverReadPast) {
  const struct {
    const char* name;
    std::string bytes;
    bool more_may_come;
    size_t used;  // 0: waits for more
    uint16_t key;
  } cases[] = {
      {"62 parameter bytes, more may come", "\x1b[" + std::string(62, '1'), true, 64, BIOS_KEY_NOTHING},
      {"62 parameter bytes, nothing more", "\x1b[" + std::string(62, ';'), false, 64, BIOS_KEY_NOTHING},
      {"61 parameter bytes, more may come", "\x1b[" + std::string(61, '2'), true, 0, BIOS_KEY_NOTHING},
      {"61 parameter bytes, nothing more", "\x1b[" + std::string(61, '2'), false, 63, BIOS_KEY_NOTHING},
      {"61 parameter bytes and a final", "\x1b[" + std::string(61, '0') + "A", false, 64, BIOS_KEY_UP},
      {"63 parameter bytes", "\x1b[" + std::string(63, '9'), true, 64, BIOS_KEY_NOTHING},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GuardedBytes guarded(c.bytes);
    ASSERT_NE(guarded.data(), nullptr);
    uint16_t key = 0;
    EXPECT_EQ(key_decode(guarded.data(), c.bytes.size(), c.more_may_come, key), c.used);
    if (c.used != 0) {
      EXPECT_EQ(key, c.key);
    }
  }
}

TEST(KeyDecoder, TerminalDescriptionSequencesComeFirst) {
  key_decoder_add("\x1b[99Q", BIOS_KEY_CTRL_HOME);
  key_decoder_add("\x1bOw", BIOS_KEY_CTRL_END);
  EXPECT_EQ(hex(decode_all("\x1b[99Q\x1bOw")), hex({BIOS_KEY_CTRL_HOME, BIOS_KEY_CTRL_END}));
  uint16_t key = 0;
  EXPECT_EQ(key_decode(reinterpret_cast<const uint8_t*>("\x1b[99"), 4, true, key), 0u);
  key_decoder_clear_added();
  EXPECT_EQ(hex(decode_all("\x1bOw")), hex({0x4737}));
}

}  // namespace
