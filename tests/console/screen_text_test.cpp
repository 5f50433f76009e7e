/*
 * Checks how console cells are turned into terminal text. Each case resets the console, runs its
 * draw function, then compares console_screen_text at the case's colour count with the exact
 * expected string. The same drawing is checked at 16, 8 and 0 colours, so only the colour escapes
 * differ between those expectations.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/console/console.h"
#include "platform/console/screen_text.h"

namespace {

// colours is the count passed to console_screen_text, and text is the exact string it must return.
struct ScreenTextCase {
  const char* name;
  void (*draw)();
  int colours;
  std::string text;
};

void terminated_screen() {
  con_textcolor(LIGHTGRAY);
  con_textbackground(BLACK);
  con_clrscr();
  con_puts("\r\nQuarnel Terminated Properly\r\n");
}

void coloured_cells() {
  con_put_cell(1, 1, {'A', 0x1F});
  con_put_cell(2, 1, {'B', 0x1F});
  con_put_cell(3, 1, {0xFB, 0x4E});
  // Column 4 is never written, so the expected text puts a plain blank between column 3 and column
  // 5.
  con_put_cell(5, 1, {'c', 0x02});
}

void blue_row() {
  // Clearing inside a window of row 2, columns 1 to 4, colours only those four cells, so empty row
  // 1 comes out as a bare line break.
  con_window(1, 2, 4, 2);
  con_textattr(0x10);
  con_clrscr();
}

const ScreenTextCase CASES[] = {
    {"empty", [] {}, 16, ""},
    {"terminated", terminated_screen, 16, "\r\n\x1b[0mQuarnel Terminated Properly\r\n"},
    {"terminated, no colours", terminated_screen, 0, "\r\nQuarnel Terminated Properly\r\n"},
    {"16 colours", coloured_cells, 16,
     "\x1b[0;97;44mAB\x1b[0;93;41m\u221A\x1b[0m \x1b[0;32mc\x1b[0m\r\n"},
    {"8 colours", coloured_cells, 8,
     "\x1b[0;1;37;44mAB\x1b[0;1;33;41m\u221A\x1b[0m \x1b[0;32mc\x1b[0m\r\n"},
    // Blanks on a coloured background are seen; trailing plain blanks not.
    {"blue blanks", blue_row, 16, "\r\n\x1b[0;30;44m    \x1b[0m\r\n"},
};

TEST(ScreenText, CellsBecomeTerminalText) {
  for (const ScreenTextCase& c : CASES) {
    // Resetting first keeps cells and attributes from the previous case out of this one.
    console_reset();
    c.draw();
    EXPECT_EQ(console_screen_text(c.colours), c.text) << c.name;
  }
}

}  // namespace
