#pragma once
// The BIOS key words (scan code * 256 + character code) of the named keys,
// alone and with Shift, Ctrl or Alt: the one table that the keyboard's key
// names, the terminal key decoder and the terminal description's key
// sequences all read. The names start with BIOS_KEY_ so that they never meet
// curses' KEY_* macros.
#include <cstdint>

enum NamedKey : uint8_t {
  NAMED_HOME, NAMED_UP, NAMED_PAGE_UP, NAMED_LEFT, NAMED_RIGHT, NAMED_END, NAMED_DOWN,
  NAMED_PAGE_DOWN, NAMED_INSERT, NAMED_DELETE,
  NAMED_F1, NAMED_F2, NAMED_F3, NAMED_F4, NAMED_F5, NAMED_F6, NAMED_F7, NAMED_F8, NAMED_F9,
  NAMED_F10, NAMED_F11, NAMED_F12,
  NAMED_TAB, NAMED_ENTER, NAMED_BACKSPACE, NAMED_ESCAPE, NAMED_KEYS
};

enum KeyShift : uint8_t { KEY_ALONE, KEY_WITH_SHIFT, KEY_WITH_CTRL, KEY_WITH_ALT };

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

constexpr uint16_t key_word(NamedKey key, KeyShift shift = KEY_ALONE) {
  return NAMED_KEY_WORDS[key][shift];
}

// The keys the programs look for by name.
constexpr uint16_t BIOS_KEY_ESC = key_word(NAMED_ESCAPE);
constexpr uint16_t BIOS_KEY_ENTER = key_word(NAMED_ENTER);
constexpr uint16_t BIOS_KEY_CTRL_ENTER = key_word(NAMED_ENTER, KEY_WITH_CTRL);
constexpr uint16_t BIOS_KEY_TAB = key_word(NAMED_TAB);
constexpr uint16_t BIOS_KEY_SHIFT_TAB = key_word(NAMED_TAB, KEY_WITH_SHIFT);
constexpr uint16_t BIOS_KEY_F10 = key_word(NAMED_F10);
constexpr uint16_t BIOS_KEY_UP = key_word(NAMED_UP);
constexpr uint16_t BIOS_KEY_DOWN = key_word(NAMED_DOWN);
constexpr uint16_t BIOS_KEY_LEFT = key_word(NAMED_LEFT);
constexpr uint16_t BIOS_KEY_RIGHT = key_word(NAMED_RIGHT);
constexpr uint16_t BIOS_KEY_HOME = key_word(NAMED_HOME);
constexpr uint16_t BIOS_KEY_END = key_word(NAMED_END);
constexpr uint16_t BIOS_KEY_CTRL_HOME = key_word(NAMED_HOME, KEY_WITH_CTRL);
constexpr uint16_t BIOS_KEY_CTRL_END = key_word(NAMED_END, KEY_WITH_CTRL);
constexpr uint16_t BIOS_KEY_BACKSPACE = key_word(NAMED_BACKSPACE);
constexpr uint16_t BIOS_KEY_DELETE = key_word(NAMED_DELETE);
constexpr uint16_t BIOS_KEY_INSERT = key_word(NAMED_INSERT);
// Ctrl+C: the Ctrl-Break key, which leaves a word of 0 in the buffer.
constexpr uint16_t BIOS_KEY_CTRL_BREAK = 0x0000;
// What a terminal sequence that is no key decodes to (an unknown report, a
// key the PC has no word for).
constexpr uint16_t BIOS_KEY_NOTHING = 0xFFFF;
