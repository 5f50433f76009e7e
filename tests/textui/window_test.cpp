/*
 * Tests the window stack against a screen painted so that neighbouring cells differ, which makes
 * any restore from the wrong place show. Closing windows one at a time, or all at once, must bring
 * back each earlier screen exactly. Other cases check borders, fills and inside coordinates with
 * clipping, and the foreground escape in printed text. Further cases cover titles centred over a
 * whole border line, refused windows and handles, the window limit, and the cursor's save stack.
 */
#include "textui/cursor.h"
#include "tests/support/cell_rows.h"
#include "tests/support/screen_picture.h"
#include "textui/toolkit.h"
#include "textui/window.h"

namespace {

// A screen whose every cell differs from its neighbours, so that a restore
// from the wrong place shows.
void paint_pattern() {
  for (int r = 0; r < CONSOLE_ROWS; ++r)
    for (int c = 0; c < CONSOLE_COLUMNS; ++c)
      con_put_cell(c + 1, r + 1, ConsoleCell{static_cast<uint8_t>('A' + (r * 7 + c) % 26), static_cast<uint8_t>(c % 128)});
}

std::array<CellRow, CONSOLE_ROWS> whole_screen() {
  std::array<CellRow, CONSOLE_ROWS> rows;
  for (int r = 0; r < CONSOLE_ROWS; ++r) rows[r] = screen_row(r);
  return rows;
}

void expect_screen(const std::array<CellRow, CONSOLE_ROWS>& expected) {
  for (int r = 0; r < CONSOLE_ROWS; ++r) EXPECT_ROW(r, expected[r]);
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_init();
    paint_pattern();
  }
  void TearDown() override { win_close_all(); }
};

TEST_F(WindowTest, ClosingRestoresWhatLayUnderEachWindowInTurn) {
  const auto before = whole_screen();
  // Arguments are top row, left column, bottom row, right column (inclusive), border, border
  // attribute and fill attribute, as the four-row, eleven-column picture of (3, 10, 6, 20) shows.
  ASSERT_NE(win_open(2, 5, 12, 40, BORDER_SINGLE, 0x1E, 0x17), WINDOW_NONE);
  win_print(0, 0, 0x1F, "first window");
  const auto with_first = whole_screen();
  const int16_t second = win_open(8, 30, 20, 70, BORDER_NONE, 0x20, 0x2F);
  ASSERT_NE(second, WINDOW_NONE);
  EXPECT_EQ(win_current(), second);
  win_print(0, 0, 0x2F, "second");
  // The first close brings back with_first, the second brings back before, and a third with
  // nothing open returns false.
  EXPECT_TRUE(win_close());
  expect_screen(with_first);
  EXPECT_TRUE(win_close());
  expect_screen(before);
  EXPECT_FALSE(win_close());
}

TEST_F(WindowTest, CloseAllRestoresTheScreenUnderTheFirstWindow) {
  const auto before = whole_screen();
  // Five nested, bordered windows; one call must restore what lay under the first.
  for (int i = 0; i < 5; ++i) ASSERT_NE(win_open(i, i * 2, 20 - i, 70 - i, BORDER_SINGLE, 0x11, 0x1F), WINDOW_NONE);
  win_close_all();
  expect_screen(before);
  EXPECT_EQ(win_current(), WINDOW_NONE);
}

TEST_F(WindowTest, BorderFillAndInsideCoordinates) {
  const int16_t w = win_open(3, 10, 6, 20, BORDER_SINGLE, 0x1E, 0x17);
  ASSERT_NE(w, WINDOW_NONE);
  // Text starts at the inside corner and is clipped at the inside right edge.
  EXPECT_TRUE(win_print(1, 2, 0x4F, "clipped-here"));
  const ScreenPicture window = {3, 10,
                                {"┌─────────┐",
                                 "│         │",
                                 "│  clipped│",
                                 "└─────────┘"},
                                {"bbbbbbbbbbb",
                                 "bfffffffffb",
                                 "bffcccccccb",
                                 "bbbbbbbbbbb"},
                                {{'b', 0x1E}, {'f', 0x17}, {'c', 0x4F}}};
  EXPECT_PICTURE(window, console_screen());
  // Rows beyond the inside and negative positions write nothing.
  const auto before = whole_screen();
  // The inside has rows 0 and 1 only, so row 2 is outside it.
  win_print(2, 0, 0x4F, "below the inside");
  win_print(-1, 0, 0x4F, "on the border");
  expect_screen(before);
}

TEST_F(WindowTest, ForegroundEscapeKeepsTheBackground) {
  ASSERT_NE(win_open(0, 0, 3, 40, BORDER_NONE, 0x40, 0x40), WINDOW_NONE);
  // Splitting the literal after "\x1B" keeps the F from being read as a hex digit. Each ESC F plus
  // byte sets only the foreground, so "cd" gets 0x4F and "ef" gets 0x4E on background 4.
  win_print(1, 2, 0x4E, "ab\x1B" "F\x0F" "cd\x1B" "F\x0E" "ef");
  const ScreenPicture row = {1, 0, {"  abcdef                                 "},
                             {"..yyWWyy................................."},
                             {{'.', 0x40}, {'y', 0x4E}, {'W', 0x4F}}};
  EXPECT_PICTURE(row, console_screen());
}

TEST_F(WindowTest, TitlesAreCentredOverTheWholeBorderLine) {
  const int16_t background = win_open(0, 0, 24, 79, BORDER_SINGLE, 0x11, 0x11);
  ASSERT_NE(background, WINDOW_NONE);
  // A window opened later does not hide the border lines of the background.
  ASSERT_NE(win_open(1, 0, 23, 79, BORDER_NONE, 0x1F, 0x1F), WINDOW_NONE);
  // (80 - 5) / 2 = 37, so the picture's t's fill columns 37 to 41.
  EXPECT_TRUE(win_title(background, BORDER_TOP, 0x70, "Title"));  // at column (80 - 5) / 2
  // Eighty blanks cover the whole bottom line, corners included, in 0x70.
  EXPECT_TRUE(win_title(background, BORDER_BOTTOM, 0x70, std::string(80, ' ').c_str()));
  const ScreenPicture border_lines = {
      0, 0,
      {"┌────────────────────────────────────Title─────────────────────────────────────┐"},
      {"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbtttttbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},
      {{'b', 0x11}, {'t', 0x70}}};
  const ScreenPicture bottom_line = {24, 0, {std::string(80, ' ')}, {std::string(80, 't')}, {{'t', 0x70}}};
  EXPECT_PICTURE(border_lines, console_screen());
  EXPECT_PICTURE(bottom_line, console_screen());
  const int16_t plain = win_current();
  // A window without a border takes no title.
  EXPECT_FALSE(win_title(plain, BORDER_TOP, 0x70, "no border"));
}

TEST_F(WindowTest, RefusedWindowsAndClosedHandles) {
  // Bottom row 25 and right column 80 lie off the 25 by 80 screen.
  EXPECT_EQ(win_open(20, 0, 25, 10, BORDER_NONE, 0x07, 0x07), WINDOW_NONE);
  EXPECT_EQ(win_open(0, 70, 5, 80, BORDER_NONE, 0x07, 0x07), WINDOW_NONE);
  EXPECT_EQ(win_open(5, 5, 6, 6, BORDER_SINGLE, 0x07, 0x07), WINDOW_NONE);  // no room inside a border
  const int16_t w = win_open(5, 5, 10, 10, BORDER_NONE, 0x07, 0x07);
  ASSERT_NE(w, WINDOW_NONE);
  ASSERT_TRUE(win_close());
  const auto before = whole_screen();
  // Neither a closed handle nor the absence of a current window writes anything.
  EXPECT_FALSE(win_print_in(w, 0, 0, 0x07, "gone"));
  EXPECT_FALSE(win_print(0, 0, 0x07, "no window"));
  expect_screen(before);
  // With no window left open, WINDOW_LIMIT windows open and one more is refused.
  for (int i = 0; i < WINDOW_LIMIT; ++i) ASSERT_NE(win_open(0, 0, 1, 1, BORDER_NONE, 0x07, 0x07), WINDOW_NONE);
  EXPECT_EQ(win_open(0, 0, 1, 1, BORDER_NONE, 0x07, 0x07), WINDOW_NONE);
}

// Both states are saved with the cursor at 0-based row 3, column 7, which con_wherex and
// con_wherey report 1-based as 8 and 4. The first restore brings back the hidden state saved last
// and the second brings back the visible one, after which the stack is empty.
TEST(CursorTest, SavedStatesComeBackInReverseOrder) {
  ui_init();
  cur_show_at(3, 7);
  ASSERT_TRUE(cur_save());
  cur_hide();
  ASSERT_TRUE(cur_save());
  cur_show_at(20, 70);
  EXPECT_TRUE(cur_visible());
  ASSERT_TRUE(cur_restore());
  EXPECT_FALSE(cur_visible());
  EXPECT_EQ(con_wherex(), 8);
  EXPECT_EQ(con_wherey(), 4);
  ASSERT_TRUE(cur_restore());
  EXPECT_TRUE(cur_visible());
  EXPECT_EQ(con_wherex(), 8);
  EXPECT_EQ(con_wherey(), 4);
  EXPECT_FALSE(cur_restore());
}

}  // namespace
