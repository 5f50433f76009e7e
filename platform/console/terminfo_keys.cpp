/*
 * Hands the key decoder the escape sequences the terminal description gives for cursor, editing
 * and function keys, each paired with the key word it stands for. It reads the terminal curses has
 * set up, so it runs after renderer_open().
 */
#include "platform/console/terminfo_keys.h"

#include <string>

#include "platform/bios/key_words.h"
#include "platform/console/key_decoder.h"
#include "platform/console/terminfo.h"

void key_sequences_load_from_terminfo() {
  // Each entry pairs a terminfo key capability with the named key and shift state it produces.
  static constexpr struct {
    const char* capability;
    NamedKey key;
    KeyShift shift;
  } KEYS[] = {
      {"kHOM5", NAMED_HOME, KEY_WITH_CTRL}, {"kEND5", NAMED_END, KEY_WITH_CTRL},
      {"khome", NAMED_HOME, KEY_ALONE},     {"kend", NAMED_END, KEY_ALONE},
      {"kcuu1", NAMED_UP, KEY_ALONE},       {"kcud1", NAMED_DOWN, KEY_ALONE},
      {"kcub1", NAMED_LEFT, KEY_ALONE},     {"kcuf1", NAMED_RIGHT, KEY_ALONE},
      {"kich1", NAMED_INSERT, KEY_ALONE},   {"kdch1", NAMED_DELETE, KEY_ALONE},
      {"kpp", NAMED_PAGE_UP, KEY_ALONE},    {"knp", NAMED_PAGE_DOWN, KEY_ALONE},
      {"kcbt", NAMED_TAB, KEY_WITH_SHIFT},  {"kf1", NAMED_F1, KEY_ALONE},
      {"kf2", NAMED_F2, KEY_ALONE},         {"kf3", NAMED_F3, KEY_ALONE},
      {"kf4", NAMED_F4, KEY_ALONE},         {"kf5", NAMED_F5, KEY_ALONE},
      {"kf6", NAMED_F6, KEY_ALONE},         {"kf7", NAMED_F7, KEY_ALONE},
      {"kf8", NAMED_F8, KEY_ALONE},         {"kf9", NAMED_F9, KEY_ALONE},
      {"kf10", NAMED_F10, KEY_ALONE},       {"kf11", NAMED_F11, KEY_ALONE},
      {"kf12", NAMED_F12, KEY_ALONE},
  };
  // Clearing first makes a repeated load replace the sequences of the previous load instead of
  // adding to them.
  key_decoder_clear_added();
  for (const auto& entry : KEYS) {
    const std::string sequence = terminfo_string(entry.capability);
    // Capabilities the terminal lacks come back empty and are skipped, as are sequences one byte
    // long or not led by ESC.
    if (sequence.size() > 1 && sequence[0] == '\x1b')
      key_decoder_add(sequence.c_str(), key_word(entry.key, entry.shift));
  }
}
