#pragma once
// Expected screens written as pictures. The text of each row is UTF-8 with
// the CP437 glyphs as they look ("┌──┐"); beside it a colour map holds one
// key per cell, and the legend turns each key into the cell's attribute. A
// picture covers a rectangle of the screen from `top`, `left`, and every
// cell in it is checked, character and attribute.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/console/console.h"

struct ColourKey {
  char key;
  uint8_t attribute;
};

struct ScreenPicture {
  int top = 0;   // screen row 0-24 of the first line
  int left = 0;  // screen column 0-79 of the first glyph
  std::vector<std::string> text;
  std::vector<std::string> colours;
  std::vector<ColourKey> legend;
};

using ScreenCells = std::array<std::array<ConsoleCell, CONSOLE_COLUMNS>, CONSOLE_ROWS>;

// The cells the console holds now.
ScreenCells console_screen();

// The CP437 bytes of a UTF-8 text; a glyph the code page lacks gives 0x00
// (a byte no picture can expect).
std::string cp437_from_utf8(const std::string& text);

// Empty when every cell of the picture matches the screen. Otherwise one
// entry per row that differs, expected beside actual, the actual colours in
// the picture's keys ('?' for an attribute the legend lacks, then every
// attribute of the row in hex); also a message for a malformed picture
// (rows of unequal length, a key without a legend entry, outside the screen).
std::string picture_differences(const ScreenPicture& picture, const ScreenCells& screen);

#define EXPECT_PICTURE(picture, screen) EXPECT_EQ(picture_differences((picture), (screen)), "")
