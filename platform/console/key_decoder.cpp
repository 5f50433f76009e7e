#include "platform/console/key_decoder.h"

#include <cstring>
#include <iterator>
#include <mutex>

#include "platform/base/ascii_case.h"
#include "platform/dos/cp437.h"

namespace {

// Scan code of the US keyboard key that gives each ASCII code (control
// characters as Ctrl with a letter; 0Ah is Ctrl+Enter, 7Fh Backspace).
constexpr uint8_t SCAN_OF_ASCII[128] = {
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x0E, 0x0F, 0x1C, 0x25, 0x26, 0x1C, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x01, 0x2B, 0x1B, 0x07, 0x0C,
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29, 0x0E,
};

enum NamedKey {
  HOME, UP, PAGE_UP, LEFT, RIGHT, END, DOWN, PAGE_DOWN, INSERT, DELETE,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  TAB, ENTER, BACKSPACE, ESCAPE, NAMED_KEYS
};

// The key words of the named keys: alone, with Shift, with Ctrl, with Alt.
constexpr uint16_t NAMED_KEY_WORDS[NAMED_KEYS][4] = {
    {0x4700, 0x4700, 0x7700, 0x9700},  // Home
    {0x4800, 0x4800, 0x8D00, 0x9800},  // Up
    {0x4900, 0x4900, 0x8400, 0x9900},  // PgUp
    {0x4B00, 0x4B00, 0x7300, 0x9B00},  // Left
    {0x4D00, 0x4D00, 0x7400, 0x9D00},  // Right
    {0x4F00, 0x4F00, 0x7500, 0x9F00},  // End
    {0x5000, 0x5000, 0x9100, 0xA000},  // Down
    {0x5100, 0x5100, 0x7600, 0xA100},  // PgDn
    {0x5200, 0x5200, 0x9200, 0xA200},  // Ins
    {0x5300, 0x5300, 0x9300, 0xA300},  // Del
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},
    {0x3D00, 0x5600, 0x6000, 0x6A00},
    {0x3E00, 0x5700, 0x6100, 0x6B00},
    {0x3F00, 0x5800, 0x6200, 0x6C00},
    {0x4000, 0x5900, 0x6300, 0x6D00},
    {0x4100, 0x5A00, 0x6400, 0x6E00},
    {0x4200, 0x5B00, 0x6500, 0x6F00},
    {0x4300, 0x5C00, 0x6600, 0x7000},
    {0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {0x8500, 0x8700, 0x8900, 0x8B00},  // F11
    {0x8600, 0x8800, 0x8A00, 0x8C00},  // F12
    {0x0F09, 0x0F00, 0x9400, 0xA500},  // Tab
    {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},  // Enter
    {0x0E08, 0x0E08, 0x0E7F, 0x0E00},  // Backspace
    {0x011B, 0x011B, 0x011B, 0x0100},  // Esc
};

// Modifier bits as the terminals report them (parameter - 1).
constexpr int SHIFT = 1, ALT = 2, CTRL = 4, META = 8;

uint16_t named(NamedKey key, int modifiers) {
  const uint16_t* words = NAMED_KEY_WORDS[key];
  if (modifiers & (ALT | META)) return words[3];
  if (modifiers & CTRL) return words[2];
  if (modifiers & SHIFT) return words[1];
  return words[0];
}

// The "CSI number ~" keys of xterm, the VT220 and rxvt.
int tilde_key(int number) {
  switch (number) {
    case 1: case 7: return HOME;
    case 2: return INSERT;
    case 3: return DELETE;
    case 4: case 8: return END;
    case 5: return PAGE_UP;
    case 6: return PAGE_DOWN;
    case 11: return F1;
    case 12: return F2;
    case 13: return F3;
    case 14: return F4;
    case 15: return F5;
    case 17: return F6;
    case 18: return F7;
    case 19: return F8;
    case 20: return F9;
    case 21: return F10;
    case 23: return F11;
    case 24: return F12;
    default: return -1;
  }
}

// The final letters of "CSI 1 ; modifier X" and "SS3 X".
int letter_key(uint8_t letter) {
  switch (letter) {
    case 'A': return UP;
    case 'B': return DOWN;
    case 'C': return RIGHT;
    case 'D': return LEFT;
    case 'H': return HOME;
    case 'F': return END;
    case 'P': return F1;
    case 'Q': return F2;
    case 'R': return F3;
    case 'S': return F4;
    default: return -1;
  }
}

uint16_t plain_ascii(uint8_t c) {
  if (c == 0x03) return KEY_CTRL_BREAK;
  if (c == 0x08 || c == 0x7F) return 0x0E08;
  return static_cast<uint16_t>(SCAN_OF_ASCII[c] << 8 | c);
}

uint16_t alt_ascii(uint8_t c) {
  if (c >= '1' && c <= '9') return static_cast<uint16_t>((0x78 + c - '1') << 8);
  if (c == '0') return 0x8100;
  if (c == '-') return 0x8200;
  if (c == '=') return 0x8300;
  if (c == '\r') return named(ENTER, ALT);
  if (c == 0x7F || c == 0x08) return named(BACKSPACE, ALT);
  if (c == '\t') return named(TAB, ALT);
  const uint8_t lower = static_cast<uint8_t>(ascii_lower(static_cast<char>(c)));
  if (lower >= 'a' && lower <= 'z') return static_cast<uint16_t>(SCAN_OF_ASCII[lower] << 8);
  return KEY_NOTHING;
}

uint16_t ctrl_ascii(uint8_t c) {
  const uint8_t lower = static_cast<uint8_t>(ascii_lower(static_cast<char>(c)));
  if (lower >= 'a' && lower <= 'z') {
    if (lower == 'c') return KEY_CTRL_BREAK;
    if (lower == 'j') return named(ENTER, CTRL);  // Ctrl+J stands for Ctrl+Enter
    return static_cast<uint16_t>(SCAN_OF_ASCII[lower] << 8 | (lower & 0x1F));
  }
  switch (c) {
    case '@': case '2': case ' ': return 0x0300;
    case '[': return named(ESCAPE, 0);
    case '\\': return 0x2B1C;
    case ']': return 0x1B1D;
    case '^': case '6': return 0x071E;
    case '_': case '-': return 0x0C1F;
    default: return KEY_NOTHING;
  }
}

uint8_t cp437_of(char32_t code) {
  if (code == 0) return 0;
  for (int c = 0x80; c <= 0xFF; ++c)
    if (CP437_UNICODE[c] == code) return static_cast<uint8_t>(c);
  return 0;
}

// A Unicode key with the modifiers reported by modifyOtherKeys or the kitty
// protocol.
uint16_t code_key(uint32_t code, int modifiers) {
  switch (code) {
    case 13: return named(ENTER, modifiers);
    case 9: return named(TAB, modifiers);
    case 27: return named(ESCAPE, modifiers);
    case 8: case 127: return named(BACKSPACE, modifiers);
    default: break;
  }
  // The kitty protocol's own numbers for the keypad.
  static constexpr uint16_t KEYPAD[] = {0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34, 0x4C35, 0x4D36,
                                        0x4737, 0x4838, 0x4939, 0x532E, 0x352F, 0x372A, 0x4A2D,
                                        0x4E2B, 0x1C0D, 0x0D3D, 0x332C};
  static constexpr int KEYPAD_NAMED[] = {LEFT, RIGHT, UP, DOWN, PAGE_UP, PAGE_DOWN, HOME, END,
                                         INSERT, DELETE};
  if (code >= 57399 && code < 57399 + std::size(KEYPAD)) {
    if (code == 57414) return named(ENTER, modifiers);
    return KEYPAD[code - 57399];
  }
  if (code >= 57417 && code < 57417 + std::size(KEYPAD_NAMED))
    return named(static_cast<NamedKey>(KEYPAD_NAMED[code - 57417]), modifiers);
  if (code >= 0x20 && code < 0x7F) {
    const uint8_t c = static_cast<uint8_t>(code);
    if (modifiers & (ALT | META)) return alt_ascii(c);
    if (modifiers & CTRL) return ctrl_ascii(c);
    if ((modifiers & SHIFT) && c >= 'a' && c <= 'z') return plain_ascii(static_cast<uint8_t>(c - 32));
    return plain_ascii(c);
  }
  if (code >= 0x80 && modifiers == 0) {
    const uint8_t c = cp437_of(code);
    return c != 0 ? c : KEY_NOTHING;
  }
  return KEY_NOTHING;
}

// Sequences named by the terminal description; added by the renderer while
// the reader thread may be decoding.
std::mutex added_lock;
struct AddedSequence {
  char bytes[16];
  size_t length;
  uint16_t key;
};
AddedSequence added[64];
size_t added_count = 0;

constexpr size_t MAX_SEQUENCE = 64;

size_t decode_csi(const uint8_t* bytes, size_t size, bool more_may_come, uint16_t& key) {
  // bytes[0..1] is ESC [. The Linux console's F1-F5 are ESC [ [ A..E.
  if (size >= 3 && bytes[2] == '[') {
    if (size < 4) {
      if (more_may_come) return 0;
      key = KEY_NOTHING;
      return 3;
    }
    key = (bytes[3] >= 'A' && bytes[3] <= 'E') ? named(static_cast<NamedKey>(F1 + bytes[3] - 'A'), 0)
                                               : KEY_NOTHING;
    return 4;
  }
  size_t end = 2;
  while (end < size && end < MAX_SEQUENCE && bytes[end] >= 0x20 && bytes[end] <= 0x3F) ++end;
  if (end == MAX_SEQUENCE) {
    // Too long to be a key, whether or not its final byte is here yet.
    key = KEY_NOTHING;
    return end;
  }
  if (end == size) {
    if (more_may_come) return 0;
    key = KEY_NOTHING;
    return end;
  }
  const uint8_t final = bytes[end];
  if (final < 0x40 || final > 0x7E) {
    // Not a sequence after all: drop what was read.
    key = KEY_NOTHING;
    return end;
  }
  const size_t used = end + 1;
  key = KEY_NOTHING;
  if (end > 2 && (bytes[2] == '<' || bytes[2] == '=' || bytes[2] == '>' || bytes[2] == '?'))
    return used;  // reports and private forms, not keys

  // Parameters separated by ';'; of "a:b:c" only the first part counts.
  uint32_t parameter[4] = {0, 0, 0, 0};
  bool given[4] = {false, false, false, false};
  int index = 0;
  bool in_sub = false;
  for (size_t i = 2; i < end; ++i) {
    const uint8_t c = bytes[i];
    if (c == ';') {
      if (++index == 4) return used;
      in_sub = false;
    } else if (c == ':') {
      in_sub = true;
    } else if (c >= '0' && c <= '9') {
      if (!in_sub && parameter[index] < 10000000) {
        parameter[index] = parameter[index] * 10 + (c - '0');
        given[index] = true;
      }
    } else {
      return used;  // intermediates: no key of ours
    }
  }
  const int modifiers = given[1] && parameter[1] > 0 ? static_cast<int>(parameter[1]) - 1 : 0;

  switch (final) {
    case '~': {
      if (parameter[0] == 27 && given[2]) {  // xterm modifyOtherKeys
        key = code_key(parameter[2], modifiers);
        return used;
      }
      const int named_key = tilde_key(static_cast<int>(parameter[0]));
      if (named_key >= 0) key = named(static_cast<NamedKey>(named_key), modifiers);
      return used;
    }
    case '^':  // rxvt: with Ctrl
    case '$':  // rxvt: with Shift
    case '@': {
      const int named_key = tilde_key(static_cast<int>(parameter[0]));
      const int rxvt_modifiers = final == '^' ? CTRL : final == '$' ? SHIFT : CTRL | SHIFT;
      if (named_key >= 0) key = named(static_cast<NamedKey>(named_key), rxvt_modifiers);
      return used;
    }
    case 'u':  // kitty keyboard protocol, and xterm's other form of modified keys
      key = code_key(parameter[0], modifiers);
      return used;
    case 'Z':
      key = named(TAB, SHIFT);
      return used;
    default: {
      const int named_key = letter_key(final);
      if (named_key >= 0) key = named(static_cast<NamedKey>(named_key), modifiers);
      return used;
    }
  }
}

size_t decode_ss3(const uint8_t* bytes, size_t size, bool more_may_come, uint16_t& key) {
  // bytes[0..1] is ESC O; a modifier digit may come before the final letter.
  size_t end = 2;
  int modifiers = 0;
  while (end < size && bytes[end] >= '0' && bytes[end] <= '9') {
    modifiers = bytes[end] - '1';
    ++end;
  }
  if (end == size) {
    if (more_may_come) return 0;
    key = alt_ascii('O');  // ESC O was Alt+O after all
    return 2;
  }
  const uint8_t final = bytes[end];
  const int named_key = letter_key(final);
  if (named_key >= 0) {
    key = named(static_cast<NamedKey>(named_key), modifiers < 0 ? 0 : modifiers);
    return end + 1;
  }
  // The keypad in application mode.
  static constexpr struct {
    uint8_t final;
    uint16_t key;
  } KEYPAD[] = {{'M', 0x1C0D}, {'j', 0x372A}, {'k', 0x4E2B}, {'l', 0x332C}, {'m', 0x4A2D},
                {'n', 0x532E}, {'o', 0x352F}, {'p', 0x5230}, {'q', 0x4F31}, {'r', 0x5032},
                {'s', 0x5133}, {'t', 0x4B34}, {'u', 0x4C35}, {'v', 0x4D36}, {'w', 0x4737},
                {'x', 0x4838}, {'y', 0x4939}, {'X', 0x0D3D}};
  key = KEY_NOTHING;
  for (const auto& entry : KEYPAD)
    if (entry.final == final) key = entry.key;
  return end + 1;
}

size_t decode_utf8(const uint8_t* bytes, size_t size, bool more_may_come, uint16_t& key) {
  const uint8_t lead = bytes[0];
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  key = KEY_NOTHING;
  if (lead < 0xC2 || lead > 0xF4) return 1;
  char32_t code = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < length; ++i) {
    if (i == size) return more_may_come ? 0 : i;
    if ((bytes[i] & 0xC0) != 0x80) return i;
    code = code << 6 | (bytes[i] & 0x3F);
  }
  key = code_key(code, 0);
  return length;
}

}  // namespace

void key_decoder_add(const char* sequence, uint16_t key) {
  std::lock_guard lock(added_lock);
  if (sequence == nullptr || added_count == std::size(added)) return;
  const size_t length = std::strlen(sequence);
  if (length == 0 || length >= sizeof added[0].bytes) return;
  AddedSequence& entry = added[added_count++];
  std::memcpy(entry.bytes, sequence, length);
  entry.length = length;
  entry.key = key;
}

void key_decoder_clear_added() {
  std::lock_guard lock(added_lock);
  added_count = 0;
}

size_t key_decode(const uint8_t* bytes, size_t size, bool more_may_come, uint16_t& key) {
  key = KEY_NOTHING;
  if (size == 0) return 0;
  const uint8_t first = bytes[0];

  if (first == 0x1B) {
    bool longer_possible = false;
    std::unique_lock lock(added_lock);
    for (size_t i = 0; i < added_count; ++i) {
      const AddedSequence& entry = added[i];
      const size_t compare = size < entry.length ? size : entry.length;
      if (std::memcmp(bytes, entry.bytes, compare) != 0) continue;
      if (size >= entry.length) {
        key = entry.key;
        return entry.length;
      }
      longer_possible = true;
    }
    lock.unlock();
    if (longer_possible && more_may_come) return 0;
    if (size == 1) {
      if (more_may_come) return 0;
      key = named(ESCAPE, 0);
      return 1;
    }
    if (bytes[1] == '[') return decode_csi(bytes, size, more_may_come, key);
    if (bytes[1] == 'O') return decode_ss3(bytes, size, more_may_come, key);
    // Esc followed by a key is that key with Alt (the terminal's Meta); two
    // Escs are two presses of Esc.
    key = bytes[1] < 0x80 && bytes[1] != 0x1B ? alt_ascii(bytes[1]) : KEY_NOTHING;
    if (key == KEY_NOTHING) {
      key = named(ESCAPE, 0);
      return 1;
    }
    return 2;
  }
  if (first < 0x80) {
    key = plain_ascii(first);
    return 1;
  }
  return decode_utf8(bytes, size, more_may_come, key);
}
