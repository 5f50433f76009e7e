// The picture comparer itself: a picture that matches passes, and every kind
// of difference or malformed picture is reported.
#include "tests/support/screen_picture.h"

#include <gtest/gtest.h>

namespace {

// A blank screen in 0x07 with a small single-line box at rows 2-4, columns
// 10-13, border 0x1E, text "ab" in 0x4F inside.
ScreenCells boxed_screen() {
  ScreenCells cells;
  // Every cell starts as a blank in 0x07, the attribute that the picture's '.' key stands for.
  for (auto& row : cells) row.fill(ConsoleCell{' ', 0x07});
  // The box's corner and line glyphs as CP437 bytes, from left to right.
  const uint8_t top[] = {0xDA, 0xC4, 0xC4, 0xBF}, bottom[] = {0xC0, 0xC4, 0xC4, 0xD9};
  for (int i = 0; i < 4; ++i) {
    cells[2][10 + i] = {top[i], 0x1E};
    cells[4][10 + i] = {bottom[i], 0x1E};
  }
  cells[3][10] = {0xB3, 0x1E};
  cells[3][11] = {'a', 0x4F};
  cells[3][12] = {'b', 0x4F};
  cells[3][13] = {0xB3, 0x1E};
  return cells;
}

ScreenPicture box_picture() {
  // Six glyphs from column 9 cover columns 9-14: the box at 10-13 with a blank column on each
  // side, over rows 2-4.
  return {2, 9, {" ┌──┐ ", " │ab│ ", " └──┘ "}, {".bbbb.", ".bttb.", ".bbbb."}, {{'.', 0x07}, {'b', 0x1E}, {'t', 0x4F}}};
}

TEST(ScreenPictureTest, MatchingPicturePassesAndEachDifferenceIsReported) {
  const ScreenPicture picture = box_picture();
  const ScreenCells screen = boxed_screen();
  // The unchanged screen must give an empty report before each case below changes a single cell.
  EXPECT_PICTURE(picture, screen);

  struct Case {
    const char* what;
    void (*change)(ScreenCells&);
  };
  // Each change falls inside the picture's rectangle, including its two bottom corner cells, row 4
  // column 9 and row 4 column 14.
  const Case cases[] = {
      {"a character", [](ScreenCells& s) { s[3][11].character = 'A'; }},
      {"an attribute", [](ScreenCells& s) { s[3][12].attribute = 0x4E; }},
      {"a border glyph", [](ScreenCells& s) { s[2][10].character = 0xC9; }},
      {"the zero byte for a blank", [](ScreenCells& s) { s[4][9].character = 0; }},
      {"the last cell of the picture", [](ScreenCells& s) { s[4][14].attribute = 0x70; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenCells changed = screen;
    c.change(changed);
    const std::string report = picture_differences(picture, changed);
    EXPECT_NE(report, "");
    // Every difference report names the row it concerns, so a report without "screen row" would
    // mean some other message came back.
    EXPECT_NE(report.find("screen row"), std::string::npos) << report;
  }
}

TEST(ScreenPictureTest, MalformedPicturesNeverPass) {
  const ScreenCells screen = boxed_screen();
  struct Case {
    const char* what;
    void (*spoil)(ScreenPicture&);
  };
  // Each case spoils one picture: "beyond the right edge" places six glyphs at columns 75-80, and
  // "below the last row" puts the third line on row 25, past row 24.
  const Case cases[] = {
      {"colour map shorter than the text", [](ScreenPicture& p) { p.colours[1] = ".bttb"; }},
      {"key without a legend entry", [](ScreenPicture& p) { p.colours[1] = ".bttbx"; }},
      {"fewer colour rows than text rows", [](ScreenPicture& p) { p.colours.pop_back(); }},
      {"beyond the right edge", [](ScreenPicture& p) { p.left = 75; }},
      {"below the last row", [](ScreenPicture& p) { p.top = 23; }},
      {"a glyph outside code page 437", [](ScreenPicture& p) { p.text[1] = " │a€│ "; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenPicture picture = box_picture();
    c.spoil(picture);
    EXPECT_NE(picture_differences(picture, screen), "");
  }
}

TEST(ScreenPictureTest, Cp437FromUtf8) {
  // Box glyphs, a blank, an ASCII letter and two further glyphs each map to one CP437 byte in
  // order.
  EXPECT_EQ(cp437_from_utf8("┌─┐│└┘ A√═"), "\xDA\xC4\xBF\xB3\xC0\xD9 A\xFB\xCD");
  EXPECT_EQ(cp437_from_utf8(" "), " ") << "a blank is 0x20, never the zero byte";
  EXPECT_EQ(cp437_from_utf8("€"), std::string(1, '\0'));
}

}  // namespace
