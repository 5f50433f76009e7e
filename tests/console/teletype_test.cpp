#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/console/console.h"
#include "platform/console/console_screen.h"
#include "platform/console/teletype.h"

namespace {

// Teletype output is kept in the cells; unless a screen is shown it also
// goes out as text, which the fixture captures.
class Teletype : public ::testing::Test {
 protected:
  void SetUp() override {
    console_reset();
    output_ = std::tmpfile();
    ASSERT_NE(output_, nullptr);
    console_set_text_output(output_);
  }
  void TearDown() override {
    console_set_text_output(nullptr);
    std::fclose(output_);
  }
  std::string output() {
    std::fflush(output_);
    std::rewind(output_);
    std::string text;
    for (int c; (c = std::fgetc(output_)) != EOF;) text += static_cast<char>(c);
    return text;
  }
  static void put(const char* text) {
    for (; *text != '\0'; ++text) bios_tty_put_char(static_cast<uint8_t>(*text));
  }
  FILE* output_ = nullptr;
};

TEST_F(Teletype, WritesAtTheCursorKeepingEachCellsColour) {
  con_textattr(0x1F);
  con_clrscr();
  con_gotoxy(4, 18);
  put("Bad or missing UART.\r\n");
  EXPECT_EQ(con_cell(4, 18), (ConsoleCell{'B', 0x1F}));
  EXPECT_EQ(con_cell(23, 18), (ConsoleCell{'.', 0x1F}));
  EXPECT_EQ(console_cursor_column(), 1);
  EXPECT_EQ(console_cursor_row(), 19);
}

TEST_F(Teletype, WrapsAtOnceAndScrollsAtTheBottom) {
  con_gotoxy(1, 1);
  con_puts("first row");
  con_put_cell(1, 25, {'q', 0x4E});
  con_gotoxy(79, 25);
  put("ab");
  // 'b' went to column 80; the BIOS then starts a new bottom row at once, in
  // the colour of the cell its cursor came back to.
  EXPECT_EQ(con_cell(80, 24).character, 'b');
  EXPECT_EQ(con_cell(79, 24).character, 'a');
  EXPECT_EQ(con_cell(1, 24).character, 'q');
  EXPECT_NE(con_cell(1, 1).character, 'f');
  EXPECT_EQ(console_cursor_column(), 1);
  EXPECT_EQ(console_cursor_row(), 25);
  EXPECT_EQ(con_cell(1, 25), (ConsoleCell{' ', 0x4E}));
}

TEST_F(Teletype, IgnoresTheConioWindow) {
  con_window(10, 10, 20, 12);
  con_gotoxy(11, 3);  // absolute (20, 12), the window's last column
  put("xy");
  EXPECT_EQ(con_cell(20, 12).character, 'x');
  EXPECT_EQ(con_cell(21, 12).character, 'y');
}

TEST_F(Teletype, GoesOutAsTextWithoutAScreen) {
  put("Can not open COMM.DAT!\r\n\xFB ok\a\r\n");
  EXPECT_EQ(output(), "Can not open COMM.DAT!\n\u221A ok\n");
}

}  // namespace
