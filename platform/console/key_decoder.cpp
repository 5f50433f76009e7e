/*
 * Turns bytes read from the terminal into BIOS key words, one key per key_decode call, which
 * returns the bytes it used, or 0 when a longer sequence could still arrive and the caller should
 * read more. An Esc first tries the sequences added from the terminal description, then the CSI
 * and SS3 forms, then Alt with the next key; other ASCII maps through SCAN_OF_ASCII, and higher
 * bytes decode as UTF-8 to a CP437 character. The added table is read and written under
 * added_lock.
 */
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

// Modifier bits as the terminals report them (parameter - 1).
constexpr int SHIFT = 1, ALT = 2, CTRL = 4, META = 8;

// Alt or Meta wins over Ctrl, which wins over Shift: modifiers 5 (Shift and Ctrl) picks the Ctrl
// word.
uint16_t named(NamedKey key, int modifiers) {
  if (modifiers & (ALT | META)) return key_word(key, KEY_WITH_ALT);
  if (modifiers & CTRL) return key_word(key, KEY_WITH_CTRL);
  if (modifiers & SHIFT) return key_word(key, KEY_WITH_SHIFT);
  return key_word(key);
}

// The "CSI number ~" keys of xterm, the VT220 and rxvt.
int tilde_key(int number) {
  // -1 for numbers that are no key, so callers leave the key as BIOS_KEY_NOTHING.
  switch (number) {
    case 1: case 7: return NAMED_HOME;
    case 2: return NAMED_INSERT;
    case 3: return NAMED_DELETE;
    case 4: case 8: return NAMED_END;
    case 5: return NAMED_PAGE_UP;
    case 6: return NAMED_PAGE_DOWN;
    case 11: return NAMED_F1;
    case 12: return NAMED_F2;
    case 13: return NAMED_F3;
    case 14: return NAMED_F4;
    case 15: return NAMED_F5;
    case 17: return NAMED_F6;
    case 18: return NAMED_F7;
    case 19: return NAMED_F8;
    case 20: return NAMED_F9;
    case 21: return NAMED_F10;
    case 23: return NAMED_F11;
    case 24: return NAMED_F12;
    default: return -1;
  }
}

// The final letters of "CSI 1 ; modifier X" and "SS3 X".
int letter_key(uint8_t letter) {
  switch (letter) {
    case 'A': return NAMED_UP;
    case 'B': return NAMED_DOWN;
    case 'C': return NAMED_RIGHT;
    case 'D': return NAMED_LEFT;
    case 'H': return NAMED_HOME;
    case 'F': return NAMED_END;
    case 'P': return NAMED_F1;
    case 'Q': return NAMED_F2;
    case 'R': return NAMED_F3;
    case 'S': return NAMED_F4;
    default: return -1;
  }
}

// c must be below 128 to index the table; 08h and 7Fh both give Backspace, and Ctrl+C gives the
// Ctrl-Break word 0.
uint16_t plain_ascii(uint8_t c) {
  if (c == 0x03) return BIOS_KEY_CTRL_BREAK;
  if (c == 0x08 || c == 0x7F) return key_word(NAMED_BACKSPACE);
  return static_cast<uint16_t>(SCAN_OF_ASCII[c] << 8 | c);
}

// Alt keys carry character code 0. Digits 1 to 9 take consecutive scan codes from 78h: Alt+3 is
// (0x78 + 2) << 8 = 0x7A00. Letters are folded to lower case first, so Alt+A and Alt+a give one
// word.
uint16_t alt_ascii(uint8_t c) {
  if (c >= '1' && c <= '9') return static_cast<uint16_t>((0x78 + c - '1') << 8);
  if (c == '0') return 0x8100;
  if (c == '-') return 0x8200;
  if (c == '=') return 0x8300;
  if (c == '\r') return named(NAMED_ENTER, ALT);
  if (c == 0x7F || c == 0x08) return named(NAMED_BACKSPACE, ALT);
  if (c == '\t') return named(NAMED_TAB, ALT);
  const uint8_t lower = static_cast<uint8_t>(ascii_lower(static_cast<char>(c)));
  if (lower >= 'a' && lower <= 'z') return static_cast<uint16_t>(SCAN_OF_ASCII[lower] << 8);
  return BIOS_KEY_NOTHING;
}

uint16_t ctrl_ascii(uint8_t c) {
  const uint8_t lower = static_cast<uint8_t>(ascii_lower(static_cast<char>(c)));
  // A letter gives its control code with the letter's scan code: Ctrl+A is 'a' & 0x1F = 1.
  if (lower >= 'a' && lower <= 'z') {
    if (lower == 'c') return BIOS_KEY_CTRL_BREAK;
    if (lower == 'j') return named(NAMED_ENTER, CTRL);  // Ctrl+J stands for Ctrl+Enter
    return static_cast<uint16_t>(SCAN_OF_ASCII[lower] << 8 | (lower & 0x1F));
  }
  switch (c) {
    case '@': case '2': case ' ': return 0x0300;
    // Ctrl+[ sends the byte Esc sends, so it counts as the Esc key.
    case '[': return named(NAMED_ESCAPE, 0);
    case '\\': return 0x2B1C;
    case ']': return 0x1B1D;
    case '^': case '6': return 0x071E;
    case '_': case '-': return 0x0C1F;
    default: return BIOS_KEY_NOTHING;
  }
}

// Linear search of the upper half of the table; 0 stands for no match.
uint8_t cp437_of(char32_t code) {
  if (code == 0) return 0;
  for (int c = 0x80; c <= 0xFF; ++c)
    if (CP437_UNICODE[c] == code) return static_cast<uint8_t>(c);
  return 0;
}

// A Unicode key with the modifiers reported by modifyOtherKeys or the kitty
// protocol.
uint16_t code_key(uint32_t code, int modifiers) {
  // Enter, Tab, Esc and Backspace keep their modifiers through named.
  switch (code) {
    case 13: return named(NAMED_ENTER, modifiers);
    case 9: return named(NAMED_TAB, modifiers);
    case 27: return named(NAMED_ESCAPE, modifiers);
    case 8: case 127: return named(NAMED_BACKSPACE, modifiers);
    default: break;
  }
  // The kitty protocol's own numbers for the keypad.
  static constexpr uint16_t KEYPAD[] = {0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34, 0x4C35, 0x4D36,
                                        0x4737, 0x4838, 0x4939, 0x532E, 0x352F, 0x372A, 0x4A2D,
                                        0x4E2B, 0x1C0D, 0x0D3D, 0x332C};
  static constexpr int KEYPAD_NAMED[] = {NAMED_LEFT, NAMED_RIGHT, NAMED_UP, NAMED_DOWN, NAMED_PAGE_UP, NAMED_PAGE_DOWN, NAMED_HOME, NAMED_END,
                                         NAMED_INSERT, NAMED_DELETE};
  // Kitty keypad codes 57399 to 57416 index KEYPAD from 0, so 57400 gives KEYPAD[1]; keypad Enter
  // (57414) goes through named instead, so its modifiers count.
  if (code >= 57399 && code < 57399 + std::size(KEYPAD)) {
    if (code == 57414) return named(NAMED_ENTER, modifiers);
    return KEYPAD[code - 57399];
  }
  // Codes 57417 to 57426 are the keypad's navigation keys, taking modifiers like the main ones.
  if (code >= 57417 && code < 57417 + std::size(KEYPAD_NAMED))
    return named(static_cast<NamedKey>(KEYPAD_NAMED[code - 57417]), modifiers);
  if (code >= 0x20 && code < 0x7F) {
    const uint8_t c = static_cast<uint8_t>(code);
    if (modifiers & (ALT | META)) return alt_ascii(c);
    if (modifiers & CTRL) return ctrl_ascii(c);
    // Shift capitalises a lower-case letter: 'a' (0x61) becomes 'A' (0x41).
    if ((modifiers & SHIFT) && c >= 'a' && c <= 'z') return plain_ascii(static_cast<uint8_t>(c - 32));
    return plain_ascii(c);
  }
  // Other characters become their CP437 character with scan code 0, and only without modifiers.
  if (code >= 0x80 && modifiers == 0) {
    const uint8_t c = cp437_of(code);
    return c != 0 ? c : BIOS_KEY_NOTHING;
  }
  return BIOS_KEY_NOTHING;
}

// Sequences named by the terminal description; added by the renderer while
// the reader thread may be decoding.
std::mutex added_lock;
struct AddedSequence {
  char bytes[16];
  size_t length;
  uint16_t key;
};
// At most 64 sequences of 1 to 15 bytes; bytes is not NUL-terminated, and length says how far it
// reaches.
AddedSequence added[64];
size_t added_count = 0;

// A CSI run of this many parameter bytes is consumed as no key; the bytes after it decode afresh.
constexpr size_t MAX_SEQUENCE = 64;

// Returns the bytes used, or 0 to wait for more. A complete sequence is consumed even when it is
// no key, so a report never turns into typed characters.
size_t decode_csi(const uint8_t* bytes, size_t size, bool more_may_come, uint16_t& key) {
  // bytes[0..1] is ESC [. The Linux console's NAMED_F1-NAMED_F5 are ESC [ [ A..E.
  if (size >= 3 && bytes[2] == '[') {
    // ESC [ [ alone waits, or is given up as no key when nothing more comes.
    if (size < 4) {
      if (more_may_come) return 0;
      key = BIOS_KEY_NOTHING;
      return 3;
    }
    key = (bytes[3] >= 'A' && bytes[3] <= 'E') ? named(static_cast<NamedKey>(NAMED_F1 + bytes[3] - 'A'), 0)
                                               : BIOS_KEY_NOTHING;
    return 4;
  }
  // Parameter bytes run from 20h to 3Fh; the first byte outside that range ends them and must be a
  // final byte from 40h to 7Eh.
  size_t end = 2;
  while (end < size && end < MAX_SEQUENCE && bytes[end] >= 0x20 && bytes[end] <= 0x3F) ++end;
  if (end == MAX_SEQUENCE) {
    // Too long to be a key, whether or not its final byte is here yet.
    key = BIOS_KEY_NOTHING;
    return end;
  }
  if (end == size) {
    if (more_may_come) return 0;
    key = BIOS_KEY_NOTHING;
    return end;
  }
  const uint8_t final = bytes[end];
  // The byte that is no final is not consumed and decodes on its own at the next call.
  if (final < 0x40 || final > 0x7E) {
    // Not a sequence after all: drop what was read.
    key = BIOS_KEY_NOTHING;
    return end;
  }
  const size_t used = end + 1;
  key = BIOS_KEY_NOTHING;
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
      // A fifth parameter makes the sequence no key.
      if (++index == 4) return used;
      in_sub = false;
    } else if (c == ':') {
      in_sub = true;
    } else if (c >= '0' && c <= '9') {
      // Digits stop accumulating at 10000000, so a value stays within 99999999 and cannot
      // overflow; digits of a sub-parameter are skipped.
      if (!in_sub && parameter[index] < 10000000) {
        parameter[index] = parameter[index] * 10 + (c - '0');
        given[index] = true;
      }
    } else {
      return used;  // intermediates: no key of ours
    }
  }
  // The second parameter is 1 plus the modifier bits: ESC [1;5A gives 5 - 1 = 4, CTRL, so Ctrl+Up;
  // a missing or zero parameter means none.
  const int modifiers = given[1] && parameter[1] > 0 ? static_cast<int>(parameter[1]) - 1 : 0;

  switch (final) {
    case '~': {
      // ESC [27;modifier;code~ carries a character code with its modifiers.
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
      // Here the final byte sets the modifiers; a modifier parameter is ignored.
      const int rxvt_modifiers = final == '^' ? CTRL : final == '$' ? SHIFT : CTRL | SHIFT;
      if (named_key >= 0) key = named(static_cast<NamedKey>(named_key), rxvt_modifiers);
      return used;
    }
    case 'u':  // kitty keyboard protocol, and xterm's other form of modified keys
      key = code_key(parameter[0], modifiers);
      return used;
    // Back-tab, which terminals send for Shift+Tab.
    case 'Z':
      key = named(NAMED_TAB, SHIFT);
      return used;
    // Letter finals: ESC [A is Up, ESC [1;2B Shift+Down; any other final is consumed as no key.
    default: {
      const int named_key = letter_key(final);
      if (named_key >= 0) key = named(static_cast<NamedKey>(named_key), modifiers);
      return used;
    }
  }
}

// ESC O may also be Alt+O typed alone, so with no final letter and nothing more to come only those
// two bytes are used, and the rest decode at the next call.
size_t decode_ss3(const uint8_t* bytes, size_t size, bool more_may_come, uint16_t& key) {
  // bytes[0..1] is ESC O; a modifier digit may come before the final letter.
  size_t end = 2;
  int modifiers = 0;
  while (end < size && bytes[end] >= '0' && bytes[end] <= '9') {
    // The last digit wins: '5' gives 4, CTRL, while '0' gives -1, taken as none below.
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
  // A final that is in neither table is consumed as no key.
  key = BIOS_KEY_NOTHING;
  for (const auto& entry : KEYPAD)
    if (entry.final == final) key = entry.key;
  return end + 1;
}

size_t decode_utf8(const uint8_t* bytes, size_t size, bool more_may_come, uint16_t& key) {
  const uint8_t lead = bytes[0];
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  key = BIOS_KEY_NOTHING;
  // Continuation bytes, the leads C0h and C1h and leads above F4h are dropped one byte at a time.
  if (lead < 0xC2 || lead > 0xF4) return 1;
  char32_t code = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < length; ++i) {
    // Incomplete: wait, or drop the bytes present when nothing more comes.
    if (i == size) return more_may_come ? 0 : i;
    // A byte that is no continuation is not consumed and starts the next decode.
    if ((bytes[i] & 0xC0) != 0x80) return i;
    code = code << 6 | (bytes[i] & 0x3F);
  }
  // For C3h A9h: 0x03 << 6 | 0x29 = 0xE9, handed to code_key without modifiers.
  key = code_key(code, 0);
  return length;
}

}  // namespace

void key_decoder_add(const char* sequence, uint16_t key) {
  std::lock_guard lock(added_lock);
  // A full table, or an empty sequence or one of 16 bytes or more, is ignored without notice.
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
  key = BIOS_KEY_NOTHING;
  // Nothing to decode gives 0, as an incomplete sequence does.
  if (size == 0) return 0;
  const uint8_t first = bytes[0];

  if (first == 0x1B) {
    bool longer_possible = false;
    std::unique_lock lock(added_lock);
    // Added sequences are tried before the built-in forms, in the order added; a complete match
    // wins at once, while bytes that are a prefix of a longer entry wait when more may come.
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
    // The lock is not held while the built-in forms decode.
    lock.unlock();
    if (longer_possible && more_may_come) return 0;
    // A lone Esc waits for a following byte before it counts as the Esc key.
    if (size == 1) {
      if (more_may_come) return 0;
      key = named(NAMED_ESCAPE, 0);
      return 1;
    }
    if (bytes[1] == '[') return decode_csi(bytes, size, more_may_come, key);
    if (bytes[1] == 'O') return decode_ss3(bytes, size, more_may_come, key);
    // Esc followed by a key is that key with Alt (the terminal's Meta); two
    // Escs are two presses of Esc.
    key = bytes[1] < 0x80 && bytes[1] != 0x1B ? alt_ascii(bytes[1]) : BIOS_KEY_NOTHING;
    // ESC ESC, ESC with a high byte, or ESC with a key that has no Alt word (ESC !) uses only the
    // ESC and leaves the next byte for the next call.
    if (key == BIOS_KEY_NOTHING) {
      key = named(NAMED_ESCAPE, 0);
      return 1;
    }
    return 2;
  }
  // Each ASCII byte is one key.
  if (first < 0x80) {
    key = plain_ascii(first);
    return 1;
  }
  return decode_utf8(bytes, size, more_may_come, key);
}
