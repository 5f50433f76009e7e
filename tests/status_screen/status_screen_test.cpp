// The status screen read back from the console's cells: text and colour of
// every cell after drawing, and the exact extent of each field update.
#include "receiver/status_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/dos/cp437.h"
#include "platform/dos/dos_clock.h"

namespace {

// A fixed clock makes row 1 read "Started @ 15:00:00 on 05/22/95" on every run.
DosDate fixed_date() { return {1995, 5, 22}; }
DosTime fixed_time() { return {15, 0, 0, 0}; }

// A cell's glyph as UTF-8, so that expected screens can be written as
// pictures. The zero byte, which the table shows as a blank, reads as "?" so
// that a cell never written cannot pass for a blank.
std::string glyph(uint8_t c) {
  if (c == 0) return "?";
  std::string text;
  cp437_append_utf8(c, text);
  return text;
}

// Columns are 1-based and both ends are inclusive.
std::string row_text(int row, int first = 1, int last = CONSOLE_COLUMNS) {
  std::string text;
  for (int column = first; column <= last; ++column) text += glyph(con_cell(column, row).character);
  return text;
}

// One letter per cell for its foreground colour.
char colour_letter(uint8_t attribute) {
  // The low nibble is the foreground and the high nibble the background. Any colour not listed
  // reads '?', so it can never match a picture letter.
  switch (attribute & 0x0F) {
    case YELLOW: return 'Y';
    case WHITE: return 'W';
    case LIGHTGREEN: return 'G';
    case LIGHTRED: return 'R';
    case LIGHTGRAY: return 'g';
    default: return '?';
  }
}

// Each test starts from a screen freshly drawn under the fixed clock; TearDown clears the fixed
// clock source.
class StatusScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    dos_set_clock_source(fixed_date, fixed_time);
    draw_status_screen();
  }
  void TearDown() override { dos_set_clock_source(nullptr, nullptr); }
};

TEST_F(StatusScreen, DrawnScreenMatchesThePictureCellForCell) {
  const std::vector<std::string> picture = {
      " Quarnel Satellite Receive Program              Started @ 15:00:00 on 05/22/95  ",
      " ╒════════════════════════════════════════════════════════════════════════════╕ ",
      " │ INCOMING FILE INFORMATION                        Files Written:    000000  │ ",
      " │                                                    File Errors:    000000  │ ",
      " │ File name   :                                     Files Dumped:    000000  │ ",
      " │ File type   :                                      Buffer size:            │ ",
      " │ File size   :                                     Current size:            │ ",
      " ├────────────────────────────────────────────────────────────────────────────┤ ",
      " │ PREVIOUS FILE INFORMATION                                                  │ ",
      " │                                                                            │ ",
      " │ File name   :                                                              │ ",
      " │ File type   :                                                              │ ",
      " │ File size   :                                                              │ ",
      " │ Placed in   :                                                              │ ",
      " ├────────────────────────────────────────────────────────────────────────────┤ ",
      " │ LAST ERROR MESSAGE                                                         │ ",
      " │                                                                            │ ",
      " │                                                                            │ ",
      " ├────────────────────────────────────────────────────────────────────────────┤ ",
      " │ SYSTEM INFORMATION                                                         │ ",
      " │                                                                            │ ",
      " │                                                                            │ ",
      " │                                                                            │ ",
      " ╘════════════════════════════════════════════════════════════════════════════╛ ",
      " Quarnel                        Version v1.042b                   May 22, 1995  ",
  };
  // '.' marks cells left as the clearing made them (only the background counts).
  const std::vector<std::string> colours = {
      ".YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY..............YYYYYYYYYYYYYYYYYYYYYYYYYYYYYY..",
      ".WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.",
      ".WWYYYYYYYYYYYYYYYYYYYYYYYYYYWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWGGGGGGWWW.",
      ".WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWRRRRRRWWW.",
      ".WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWRRRRRRWWW.",
      ".WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.",
      ".WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.",
      ".WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.",
      ".WWYYYYYYYYYYYYYYYYYYYYYYYYYYWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.",
      ".WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.",
      ".WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.",
      ".WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.",
      ".WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.",
      ".WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.",
      ".WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.",
      ".WWYYYYYYYYYYYYYYYYYYWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.",
      ".WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.",
      ".WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.",
      ".WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.",
      ".WWYYYYYYYYYYYYYYYYYYWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.",
      ".WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.",
      ".WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.",
      ".WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.",
      ".WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.",
      ".GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG..",
  };
  for (int row = 1; row <= CONSOLE_ROWS; ++row) {
    EXPECT_EQ(row_text(row), picture[row - 1]) << "row " << row;
    for (int column = 1; column <= CONSOLE_COLUMNS; ++column) {
      const uint8_t attribute = con_cell(column, row).attribute;
      // Every cell, including the '.' ones, must keep the blue background.
      EXPECT_EQ(attribute >> 4, BLUE) << "background at (" << column << ", " << row << ")";
      const char expected = colours[row - 1][column - 1];
      if (expected != '.') {
        EXPECT_EQ(colour_letter(attribute), expected) << "at (" << column << ", " << row << ")";
      }
    }
  }
}

// One field update: what to call it, where its value starts, the text expected there and its
// foreground colour.
struct FieldCase {
  const char* what;
  void (*update)();
  int column;
  int row;
  const char* text;
  uint8_t colour;
};

// Counters are written as six zero-padded digits (42 gives "000042"). show_buffer_state puts its
// first value on row 6 and its second on row 7, e.g. 4097 becomes "004097" in yellow.
const FieldCase FIELD_CASES[] = {
    {"files written", [] { show_counter(COUNTER_FILES_WRITTEN, 42); }, 71, 3, "000042", LIGHTGREEN},
    {"file errors", [] { show_counter(COUNTER_FILE_ERRORS, 999999); }, 71, 4, "999999", LIGHTRED},
    {"files dumped", [] { show_counter(COUNTER_FILES_DUMPED, 7); }, 71, 5, "000007", LIGHTRED},
    {"buffer position", [] { show_buffer_state(257988, 3); }, 71, 6, "257988", LIGHTGREEN},
    {"buffer fill", [] { show_buffer_state(0, 4097); }, 71, 7, "004097", YELLOW},
    {"incoming name", [] { show_incoming_file("NEWS.GZ", "NEWS", 1234); }, 18, 5, "NEWS.GZ", LIGHTGREEN},
    {"incoming type", [] { show_incoming_file("NEWS.GZ", "NEWS", 1234); }, 18, 6, "NEWS", LIGHTGREEN},
    {"incoming length", [] { show_incoming_file("NEWS.GZ", "NEWS", 1234); }, 18, 7, "1234", LIGHTGREEN},
    {"previous name", [] { show_previous_file("NEWS0000.GZ", "NEWS", 57, "C:\\NEWS\\"); }, 18, 11, "NEWS0000.GZ", LIGHTRED},
    {"previous type", [] { show_previous_file("NEWS0000.GZ", "NEWS", 57, "C:\\NEWS\\"); }, 18, 12, "NEWS", LIGHTRED},
    {"previous length", [] { show_previous_file("NEWS0000.GZ", "NEWS", 57, "C:\\NEWS\\"); }, 18, 13, "57", LIGHTRED},
    {"previous directory", [] { show_previous_file("NEWS0000.GZ", "NEWS", 57, "C:\\NEWS\\"); }, 18, 14, "C:\\NEWS\\", LIGHTRED},
    {"last error", [] { show_last_error("File is too large for buffer!"); }, 4, 18, "File is too large for buffer!", LIGHTRED},
};

TEST_F(StatusScreen, EachUpdateWritesItsValueInItsColour) {
  for (const FieldCase& c : FIELD_CASES) {
    // Redrawing before each case keeps one case's value from showing through in the next.
    draw_status_screen();
    c.update();
    const int width = static_cast<int>(std::string(c.text).size());
    EXPECT_EQ(row_text(c.row, c.column, c.column + width - 1), c.text) << c.what;
    for (int column = c.column; column < c.column + width; ++column) {
      // The attribute packs the background into the high nibble, so BLUE * 16 plus the foreground
      // colour.
      EXPECT_EQ(con_cell(column, c.row).attribute, BLUE * 16 + c.colour) << c.what << " column " << column;
    }
    // The cell behind the value keeps what the drawing left there.
    EXPECT_EQ(con_cell(c.column + width, c.row).character, ' ') << c.what;
  }
}

TEST_F(StatusScreen, BufferValuesAreAbsentUntilTheFirstTransfer) {
  EXPECT_EQ(row_text(6, 71, 76), "      ");
  EXPECT_EQ(row_text(7, 71, 76), "      ");
}

// Puts a marker in every cell of a row from `first` to `last`, so that a test
// can see exactly which cells an operation blanked.
void mark(int row, int first, int last) {
  for (int column = first; column <= last; ++column) con_put_cell(column, row, {'#', 0x1F});
}

struct ClearCase {
  const char* what;
  void (*clear)();
  int row;
  int first;
  int width;
};

// Blanked widths: 22 cells from column 18 for incoming fields, 15 for the previous name and type,
// 51 for the previous directory and 60 from column 4 for the error line.
const ClearCase CLEAR_CASES[] = {
    {"incoming name", clear_incoming_file, 5, 18, 22},
    {"incoming type", clear_incoming_file, 6, 18, 22},
    {"incoming length", clear_incoming_file, 7, 18, 22},
    {"previous name", [] { show_previous_file("", "", 0, ""); }, 11, 18, 15},
    {"previous type", [] { show_previous_file("", "", 0, ""); }, 12, 18, 15},
    {"previous directory", [] { show_previous_file("", "", 0, ""); }, 14, 18, 51},
    {"error line", clear_last_error, 18, 4, 60},
    {"error line before a message", [] { show_last_error(""); }, 18, 4, 60},
};

TEST_F(StatusScreen, ClearingBlanksExactlyItsWidth) {
  for (const ClearCase& c : CLEAR_CASES) {
    // Markers one cell before and one after the range show both a clear that reaches too far and
    // one that stops short.
    mark(c.row, c.first - 1, c.first + c.width);
    c.clear();
    EXPECT_EQ(row_text(c.row, c.first - 1, c.first - 1), "#") << c.what;
    EXPECT_EQ(row_text(c.row, c.first, c.first + c.width - 1), std::string(c.width, ' ')) << c.what;
    EXPECT_EQ(row_text(c.row, c.first + c.width, c.first + c.width), "#") << c.what;
  }
  // The length is cleared over 7 cells and then written: "0" stands in the first.
  mark(13, 17, 25);
  show_previous_file("", "", 0, "");
  // Column 17 keeps its marker, 18 holds "0", 19 to 24 are blank and 25 keeps its marker, so the
  // clear covered columns 18 to 24.
  EXPECT_EQ(row_text(13, 17, 25), "#0      #");
}

TEST_F(StatusScreen, IncomingValuesAreWrittenOverWithoutClearing) {
  show_incoming_file("LONGERNAME.ZIP", "MAIL", 123456);
  show_incoming_file("A.ZIP", "GZ", 99);
  // Only the new value's cells change: "A.ZIP" covers "LONGE" and leaves "RNAME.ZIP", and "99"
  // over "123456" gives "993456".
  EXPECT_EQ(row_text(5, 18, 31), "A.ZIPRNAME.ZIP");
  EXPECT_EQ(row_text(6, 18, 21), "GZIL");
  EXPECT_EQ(row_text(7, 18, 23), "993456");
}

// Previous fields are blanked to their width before writing, e.g. "C:\A\" (5 cells) plus 46 blanks
// fills the directory's 51 cells.
TEST_F(StatusScreen, PreviousValuesLeaveNoTraceOfLongerOnes) {
  show_previous_file("LONGERNAME.ZIP", "MAIL", 123456, "C:\\VERY\\LONG\\DIRECTORY\\");
  show_previous_file("A.ZIP", "GZ", 99, "C:\\A\\");
  EXPECT_EQ(row_text(11, 18, 32), "A.ZIP          ");
  EXPECT_EQ(row_text(12, 18, 32), "GZ             ");
  EXPECT_EQ(row_text(13, 18, 24), "99     ");
  EXPECT_EQ(row_text(14, 18, 68), "C:\\A\\" + std::string(46, ' '));
}

TEST_F(StatusScreen, LongErrorRunsPastTheClearedWidthUncut) {
  const std::string text =
      "Jumping over header: Footprint name does not match the header!";  // 62 characters
  ASSERT_EQ(text.size(), 62u);
  // 62 characters from column 4 end at column 65, past the 60 cleared cells, and the text is not
  // cut.
  show_last_error(text.c_str());
  EXPECT_EQ(row_text(18, 4, 65), text);
  // Columns 66 and 67 were not cleared but written over; the right border stays.
  EXPECT_EQ(row_text(18, 79, 79), "│");
}

TEST_F(StatusScreen, TrailingLineFeedOfAnErrorOnlyMovesTheCursor) {
  show_last_error("Cannot open log file.\n");
  // The 21 characters fill columns 4 to 24; column 25 stays blank, so the line feed drew nothing.
  EXPECT_EQ(row_text(18, 4, 25), "Cannot open log file. ");
  // Nothing of the next row was touched.
  EXPECT_EQ(row_text(19), " ├────────────────────────────────────────────────────────────────────────────┤ ");
}

TEST_F(StatusScreen, ShorterErrorReplacesALongerOne) {
  show_last_error("Unknown/Unwanted file format (ABCD), Dumping file!");
  show_last_error("Cannot open FERRORS.DAT file.\n");
  // 29 characters plus 31 blanks make the 60 cleared cells, so nothing of the 50-character message
  // before remains.
  EXPECT_EQ(row_text(18, 4, 63), "Cannot open FERRORS.DAT file." + std::string(31, ' '));
}

TEST_F(StatusScreen, StartLineCarriesANineCharacterDateFrom2000On) {
  dos_set_clock_source([] { return DosDate{2000, 1, 1}; }, [] { return DosTime{23, 59, 58, 99}; });
  draw_status_screen();
  // The date's year field reads "100" for 2000, so from 2000 on the date grows to nine characters;
  // the hundredths (99) are not shown.
  EXPECT_EQ(row_text(1, 49, 79), "Started @ 23:59:58 on 01/01/100");
}

}  // namespace
