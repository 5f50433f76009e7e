/*
 * Compares a picture of expected screen cells with a snapshot of the console. console_screen
 * copies the console's cells into a 0-based row and column array. picture_differences turns each
 * picture row from UTF-8 into CP437 bytes through code_points and the reverse table cp437_bytes,
 * checks the row's shape, then compares every cell's character and attribute, mapping actual
 * attributes back to legend keys. Each malformed or differing row adds its own block to the
 * report, so an empty report means every cell matched.
 */
#include "tests/support/screen_picture.h"

#include <cstdio>
#include <map>

#include "platform/dos/cp437.h"

namespace {

// Code point -> CP437 byte. The blank is 0x20: the zero byte, which the
// table also shows as a blank, is left out so that a picture never expects it.
const std::map<char32_t, uint8_t>& cp437_bytes() {
  static const std::map<char32_t, uint8_t> bytes = [] {
    std::map<char32_t, uint8_t> table;
    // Counting down from 255 means that where two bytes share a code point, the lower byte is
    // assigned last and so is the one kept.
    for (int c = 255; c >= 1; --c) table[CP437_UNICODE[c]] = static_cast<uint8_t>(c);
    return table;
  }();
  return bytes;
}

// The code points of a UTF-8 text; a malformed sequence gives U+FFFD.
std::u32string code_points(const std::string& text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    // The lead byte gives the count of continuation bytes: 0xC0-0xDF one, 0xE0-0xEF two, 0xF0 and
    // above three; a byte 0x80-0xBF cannot start a sequence and gets -1.
    const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    // A sequence cut off by the end of the text also gives U+FFFD, and only its lead byte is
    // consumed, so the following bytes are decoded on their own.
    if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    // The mask keeps the lead byte's payload bits; for "┌" (E2 94 8C), 0xE2 & 0x0F = 0x2, then
    // (0x2 << 6) | 0x14 = 0x94, then (0x94 << 6) | 0x0C = 0x250C.
    char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) code = (code << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    out += code;
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::string readable(const std::string& bytes) { return cp437_to_utf8(bytes); }

}  // namespace

ScreenCells console_screen() {
  ScreenCells cells;
  for (int r = 0; r < CONSOLE_ROWS; ++r)
    for (int c = 0; c < CONSOLE_COLUMNS; ++c) cells[r][c] = con_cell(c + 1, r + 1);
  return cells;
}

std::string cp437_from_utf8(const std::string& text) {
  std::string bytes;
  for (char32_t code : code_points(text)) {
    const auto found = cp437_bytes().find(code);
    // A zero byte marks a glyph with no CP437 byte; picture_differences rejects any row that holds
    // one.
    bytes += static_cast<char>(found == cp437_bytes().end() ? 0 : found->second);
  }
  return bytes;
}

std::string picture_differences(const ScreenPicture& picture, const ScreenCells& screen) {
  // Checked before the loop because every line index below reads both vectors.
  if (picture.text.size() != picture.colours.size()) return "picture: text and colour map differ in rows\n";
  std::map<char, uint8_t> attribute_of;
  for (const ColourKey& entry : picture.legend) attribute_of[entry.key] = entry.attribute;

  std::string report;
  for (size_t line = 0; line < picture.text.size(); ++line) {
    const int row = picture.top + static_cast<int>(line);
    const std::string expected_text = cp437_from_utf8(picture.text[line]);
    const std::string& expected_colours = picture.colours[line];
    const std::string where = "screen row " + std::to_string(row) + " from column " +
                              std::to_string(picture.left);
    if (expected_text.size() != expected_colours.size()) {
      report += where + ": picture has " + std::to_string(expected_text.size()) + " glyphs but " +
                std::to_string(expected_colours.size()) + " colour keys\n";
      continue;
    }
    if (expected_text.find('\0') != std::string::npos) {
      report += where + ": picture holds a glyph that code page 437 lacks\n";
      continue;
    }
    // Every glyph must land on the screen; for example, six glyphs from column 75 would reach
    // column 80, one past the last.
    if (row < 0 || row >= CONSOLE_ROWS || picture.left < 0 ||
        picture.left + static_cast<int>(expected_text.size()) > CONSOLE_COLUMNS) {
      report += where + ": picture lies outside the screen\n";
      continue;
    }
    std::string actual_text, actual_colours, actual_hex;
    bool differs = false;
    for (size_t i = 0; i < expected_text.size(); ++i) {
      const ConsoleCell cell = screen[row][picture.left + static_cast<int>(i)];
      const auto key = attribute_of.find(expected_colours[i]);
      if (key == attribute_of.end()) {
        report += where + ": colour key '" + expected_colours[i] + "' is not in the legend\n";
        // Clearing differs leaves the legend message as the row's only entry, skipping the
        // expected and actual block below.
        differs = false;
        break;
      }
      // The first legend entry with the cell's attribute gives the key shown; '?' stays when no
      // entry has it.
      char actual_key = '?';
      for (const ColourKey& entry : picture.legend)
        if (entry.attribute == cell.attribute) {
          actual_key = entry.key;
          break;
        }
      char hex[4];
      // Each cell adds " XX" (three characters and the terminator fill hex[4]); substr(1) later
      // drops the leading space.
      std::snprintf(hex, sizeof hex, " %02X", cell.attribute);
      actual_text += static_cast<char>(cell.character);
      actual_colours += actual_key;
      actual_hex += hex;
      if (cell.character != static_cast<uint8_t>(expected_text[i]) || cell.attribute != key->second) differs = true;
    }
    if (!differs) continue;
    // A blank that is really the zero byte shows as '?' in the actual text.
    std::string shown_actual;
    for (char c : actual_text) shown_actual += c == '\0' ? std::string("?") : readable(std::string(1, c));
    report += where + ":\n  expected \"" + readable(expected_text) + "\"\n  actual   \"" + shown_actual +
              "\"\n  expected colours " + expected_colours + "\n  actual colours   " + actual_colours +
              "  (" + actual_hex.substr(1) + ")\n";
  }
  return report;
}
