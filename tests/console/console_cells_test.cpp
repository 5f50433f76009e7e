/*
 * Tests the in-memory 80 x 25 console grid that conio-style calls write into. Each test starts
 * from console_reset, writes through con_* calls, and reads back cells with con_cell and the
 * cursor with con_wherex/con_wherey. Coordinates are 1-based column then row. An attribute byte
 * holds the background in its high nibble and the foreground in its low nibble. After con_window,
 * positions are relative to the window, and wrapping, scrolling and clearing stay inside it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/console.h"

namespace {

class ConsoleCells : public ::testing::Test {
 protected:
  // Resetting gives every test blank cells in attribute 0x07 and the whole screen as the window,
  // which the checks below rely on.
  void SetUp() override { console_reset(); }
};

// The characters of one row between two columns, as text.
std::string row_text(int row, int from = 1, int to = CONSOLE_COLUMNS) {
  // `from` and `to` are inclusive columns; each cell's character byte is taken as it is.
  std::string text;
  for (int column = from; column <= to; ++column)
    text += static_cast<char>(con_cell(column, row).character);
  return text;
}

TEST_F(ConsoleCells, WritesAtThePositionInTheCurrentColours) {
  con_textbackground(BLUE);
  con_textcolor(YELLOW);
  con_gotoxy(49, 1);
  con_printf("Started @ %s", "12:00:00");
  EXPECT_EQ(row_text(1, 49, 66), "Started @ 12:00:00");
  // BLUE (1) goes in the high nibble and YELLOW (0xE) in the low nibble, giving 0x1E.
  EXPECT_EQ(con_cell(49, 1).attribute, 0x1E);
  EXPECT_EQ(con_cell(48, 1), (ConsoleCell{' ', 0x07}));
  // 18 characters starting at column 49 leave the cursor at column 67.
  EXPECT_EQ(con_wherex(), 67);
  EXPECT_EQ(con_wherey(), 1);
}

TEST_F(ConsoleCells, ColourCallsKeepTheOtherHalfOfTheAttribute) {
  struct Case {
    uint8_t foreground, background, attribute;
  } const cases[] = {
      {WHITE, BLUE, 0x1F},
      {LIGHTGREEN, BLUE, 0x1A},
      {BLACK, LIGHTGRAY, 0x70},
      {WHITE | CONSOLE_BLINK, RED, 0xCF},
      // A bright background number keeps only its low three bits.
      {YELLOW, LIGHTCYAN, 0x3E},
  };
  // Both call orders are tried, so each call must change only its own half of the attribute. The
  // blink bit 0x80 goes with the foreground: WHITE|blink on RED gives 0xCF.
  for (const Case& c : cases) {
    con_textbackground(c.background);
    con_textcolor(c.foreground);
    EXPECT_EQ(con_gettextattr(), c.attribute);
    con_textcolor(c.foreground);
    con_textbackground(c.background);
    EXPECT_EQ(con_gettextattr(), c.attribute);
  }
}

TEST_F(ConsoleCells, ClearFillsWithTheCurrentColoursAndHomesTheCursor) {
  con_gotoxy(10, 10);
  con_puts("text");
  con_textcolor(LIGHTGRAY);
  con_textbackground(BLUE);
  con_clrscr();
  for (int row = 1; row <= CONSOLE_ROWS; ++row)
    for (int column = 1; column <= CONSOLE_COLUMNS; ++column)
      ASSERT_EQ(con_cell(column, row), (ConsoleCell{' ', 0x17})) << column << "," << row;
  EXPECT_EQ(con_wherex(), 1);
  EXPECT_EQ(con_wherey(), 1);
}

TEST_F(ConsoleCells, TextPastColumnEightyRunsOnAtTheNextRow) {
  con_gotoxy(4, 18);
  const std::string text = "Jumping over header: " + std::string(56, 'x') + "ABCDEFG";
  con_puts(text.c_str());
  // Columns 4 to 80 hold 77 characters; the remaining 7 continue at column 1 of row 19.
  EXPECT_EQ(row_text(18, 4, 80), text.substr(0, 77));
  EXPECT_EQ(row_text(19, 1, 7), "ABCDEFG");
  EXPECT_EQ(con_wherex(), 8);
  EXPECT_EQ(con_wherey(), 19);
}

TEST_F(ConsoleCells, ControlCharactersMoveTheCursor) {
  con_gotoxy(1, 1);
  con_puts("\r\nQuarnel Terminated Properly\r\n");
  EXPECT_EQ(row_text(1), std::string(80, ' '));
  EXPECT_EQ(row_text(2, 1, 27), "Quarnel Terminated Properly");
  EXPECT_EQ(con_wherex(), 1);
  EXPECT_EQ(con_wherey(), 3);

  // A line feed alone keeps the column; a backspace steps back without
  // erasing.
  con_gotoxy(5, 5);
  // "ab" fills columns 5 and 6. The LF moves to row 6 and keeps column 7. "cd" goes in columns 7
  // and 8, the backspace returns to 8, and X overwrites d.
  con_puts("ab\ncd\bX");
  EXPECT_EQ(row_text(5, 5, 6), "ab");
  EXPECT_EQ(row_text(6, 7, 8), "cX");
}

TEST_F(ConsoleCells, WritingPastTheBottomRowScrollsTheScreen) {
  for (int row = 1; row <= CONSOLE_ROWS; ++row) {
    con_gotoxy(1, row);
    con_printf("row %d", row);
  }
  // The bottom-right cell is written without scrolling...
  con_gotoxy(80, 25);
  con_textbackground(BLUE);
  con_putch('#');
  EXPECT_EQ(row_text(1, 1, 5), "row 1");
  EXPECT_EQ(con_cell(80, 25).character, '#');
  // ...and the next character scrolls, the new row in the current colours.
  con_putch('>');
  EXPECT_EQ(row_text(1, 1, 5), "row 2");
  EXPECT_EQ(row_text(24, 1, 6), "row 25");
  EXPECT_EQ(con_cell(80, 24).character, '#');
  // The row scrolled in is filled with the attribute current at that moment, BLUE behind the
  // default grey (0x17), not with 0x07.
  EXPECT_EQ(con_cell(1, 25), (ConsoleCell{'>', 0x17}));
  EXPECT_EQ(con_cell(2, 25), (ConsoleCell{' ', 0x17}));

  // An LF on row 25 scrolls again and keeps the cursor on the bottom row, so "row 25" moves from
  // row 24 to row 23.
  con_puts("\n");
  EXPECT_EQ(row_text(23, 1, 6), "row 25");
  EXPECT_EQ(con_wherey(), 25);
}

TEST_F(ConsoleCells, WindowRelativeWritesStayInTheWindow) {
  // The window covers columns 19 to 30 and rows 2 to 4, which is 12 wide and 3 high. clrscr fills
  // only those cells.
  con_window(19, 2, 30, 4);
  con_textbackground(BLUE);
  con_textcolor(WHITE);
  con_clrscr();
  EXPECT_EQ(con_cell(18, 2).attribute, 0x07);
  EXPECT_EQ(con_cell(19, 2).attribute, 0x1F);
  EXPECT_EQ(con_cell(30, 4).attribute, 0x1F);
  EXPECT_EQ(con_cell(31, 4).attribute, 0x07);
  EXPECT_EQ(con_cell(19, 5).attribute, 0x07);

  con_gotoxy(2, 1);
  EXPECT_EQ(con_wherex(), 2);
  con_puts("Comm Port Configuration");  // 23 characters in a 12-wide window
  // From window column 2 (screen column 20), 11 characters fit up to column 30. The other 12 wrap
  // to columns 19 to 30 of row 3, and columns 19 and 31 on row 2 stay blank.
  EXPECT_EQ(row_text(2, 19, 31), " Comm Port C ");
  EXPECT_EQ(row_text(3, 19, 30), "onfiguration");
  EXPECT_EQ(con_cell(31, 3).character, ' ');

  // A position outside the window is ignored, as conio does.
  con_gotoxy(13, 1);
  // The refused move leaves the cursor where the text ended: window column 13, one past the right
  // edge, on window row 2.
  EXPECT_EQ(con_wherex(), 13);
  EXPECT_EQ(con_wherey(), 2);

  // Past the window's bottom its rows scroll and the screen around stays.
  con_gotoxy(1, 3);
  // "last" starts on the window's bottom row. The LF scrolls only the window, and "more" keeps the
  // column after "last", which is window column 5.
  con_puts("last\nmore");
  EXPECT_EQ(row_text(2, 19, 30), "onfiguration");
  EXPECT_EQ(row_text(3, 19, 30), "last        ");
  EXPECT_EQ(row_text(4, 19, 30), "    more    ");
  EXPECT_EQ(con_cell(19, 1).attribute, 0x07);

  con_gotoxy(3, 2);
  // From window column 3 of row 2 (screen 21,3), clreol clears only up to column 30, the window's
  // right edge.
  con_clreol();
  EXPECT_EQ(row_text(3, 19, 30), "la          ");
  EXPECT_EQ(con_cell(31, 3).attribute, 0x07);
}

TEST_F(ConsoleCells, SavedTextAndStateComeBack) {
  con_gotoxy(1, 1);
  con_puts("under the dialog");
  // Room for columns 3 to 12 and rows 1 to 3, which is 10 x 3 cells.
  std::vector<ConsoleCell> saved(10 * 3);
  ASSERT_TRUE(con_gettext(3, 1, 12, 3, saved.data()));
  const ConsoleState state = con_save_state();

  con_window(3, 1, 12, 3);
  con_textattr(0x4F);
  con_clrscr();
  con_cursor_visible(false);
  EXPECT_EQ(con_cell(3, 1), (ConsoleCell{' ', 0x4F}));

  ASSERT_TRUE(con_puttext(3, 1, 12, 3, saved.data()));
  con_restore_state(state);
  EXPECT_EQ(row_text(1, 1, 16), "under the dialog");
  EXPECT_EQ(con_gettextattr(), 0x07);
  EXPECT_TRUE(console_cursor_shown());
  // The saved state brings back the attribute, the cursor's visibility and its position after the
  // 16 characters (column 17), and the window. The con_gotoxy below shows the window is the full
  // screen again.
  EXPECT_EQ(con_wherex(), 17);
  con_gotoxy(70, 20);  // the whole screen is the window again
  EXPECT_EQ(con_wherex(), 70);

  // Column 81 is off the screen, so nothing is read and false is returned.
  EXPECT_FALSE(con_gettext(75, 1, 81, 2, saved.data()));
  // A right column of 4 before a left column of 5 is refused.
  EXPECT_FALSE(con_puttext(5, 3, 4, 3, saved.data()));
}

TEST_F(ConsoleCells, CellsOutsideTheScreenAreNeitherReadNorWritten) {
  // The three writes off the screen are dropped, and reading an off-screen cell gives a blank in
  // 0x07.
  con_put_cell(0, 1, {'x', 0x4F});
  con_put_cell(81, 1, {'x', 0x4F});
  con_put_cell(1, 26, {'x', 0x4F});
  con_put_cell(80, 25, {0xFB, 0x1F});
  EXPECT_EQ(con_cell(0, 1), (ConsoleCell{' ', 0x07}));
  EXPECT_EQ(con_cell(80, 25), (ConsoleCell{0xFB, 0x1F}));
  EXPECT_EQ(con_cell(1, 1), (ConsoleCell{' ', 0x07}));
}

}  // namespace
