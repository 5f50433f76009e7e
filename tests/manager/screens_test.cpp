// What the main menu and the four settings screens show, row by row, with
// every cell's character and attribute.
#include "tests/manager/manager_fixture.h"

#include <string>

namespace {

using ScreenTest = ManagerTest;

std::string line_of(int count) { return std::string(count, '\xC4'); }

// The picture of a settings screen: the background's status lines, the
// screen's window with its invisible border and fill, and its title box.
struct ScreenModel {
  Screen rows;

  ScreenModel(uint8_t border, uint8_t fill, uint8_t dark, uint8_t bright, uint8_t name) {
    rows[0] = filled_row(' ', 0x70);
    place(rows[0], 23, 0x70, "Quarnel Satellite Receive Program");
    rows[24] = filled_row(' ', 0x70);
    place(rows[24], 7, 0x70, "[F10]=Save/Exit                                        [Esc]=Abort");
    rows[1] = filled_row('\xC4', border);
    rows[1][0].character = 0xDA;
    rows[1][79].character = 0xBF;
    rows[23] = filled_row('\xC4', border);
    rows[23][0].character = 0xC0;
    rows[23][79].character = 0xD9;
    for (int r = 2; r <= 22; ++r) rows[r] = window_row(border, fill);
    put(0, 1, dark, "\xDA");
    put(0, 2, bright, line_of(22) + "\xBF");
    put(1, 1, dark, "\xB3");
    put(1, 6, name, "    Quarnel");
    put(1, 24, bright, "\xB3");
    put(2, 1, dark, "\xC0" + line_of(22));
    put(2, 24, bright, "\xD9");
  }

  void put(int window_row, int window_column, uint8_t attribute, std::string_view text) {
    place(rows[window_row + 2], window_column + 1, attribute, text);
  }

  // A box from window column 40 to 69, its top at row 2.
  void box(int bottom, uint8_t dark, uint8_t bright) {
    put(2, 40, dark, "\xDA");
    put(2, 41, bright, line_of(28) + "\xBF");
    for (int r = 3; r < bottom; ++r) {
      put(r, 40, dark, "\xB3");
      put(r, 69, bright, "\xB3");
    }
    put(bottom, 40, dark, "\xC0" + line_of(28));
    put(bottom, 69, bright, "\xD9");
  }

  void expect_matches(const Screen& actual, const std::string& name, int first = 0, int last = 24) const {
    for (int r = first; r <= last; ++r)
      expect_rows_equal(rows[r], actual[r], name + ", screen row " + std::to_string(r));
  }
};

TEST_F(ScreenTest, MainMenu) {
  snap("start");
  keys({KEY_UP});
  snap("last item");
  type("x");
  EXPECT_EQ(run(), 0);

  Screen expected;
  for (int r = 1; r <= 23; ++r) {
    expected[r] = filled_row(' ', 0x1F);
    for (int c = 0; c < 18; ++c) expected[r][c] = ConsoleCell{' ', 0x3F};
  }
  expected[0] = filled_row(' ', 0x70);
  place(expected[0], 23, 0x70, "Quarnel Satellite Receive Program");
  expected[24] = filled_row(' ', 0x70);
  place(expected[24], 22, 0x70, "Edit communication ports information");
  // The title panel: rows 1 to 23, text at its column 1.
  place(expected[7], 1, 0x3F, "    Quarnel");
  place(expected[8], 1, 0x3F, "    Manager   ");
  place(expected[10], 1, 0x3F, "   Satellite");
  place(expected[11], 1, 0x3F, "Receive Program");
  place(expected[12], 1, 0x3F, "  for PageSat");
  place(expected[13], 1, 0x3F, "    Systems   ");
  place(expected[16], 1, 0x31, "     v1.00");
  // The items: menu window rows 9 to 13 from its column 18, the bar as wide
  // as the widest item.
  place(expected[10], 36, 0x70, " 1. Comm Port Configuration     ");
  place(expected[11], 36, 0x1F, " 2. Accepted Files Configuration");
  place(expected[11], 40, 0x1E, "A");
  place(expected[12], 36, 0x1F, " 3. File Names And Paths");
  place(expected[12], 40, 0x1E, "F");
  place(expected[13], 36, 0x1F, " 4. System Type");
  place(expected[13], 40, 0x1E, "S");
  place(expected[14], 36, 0x1F, " 5. Exit Program");
  place(expected[14], 41, 0x1E, "x");
  const Screen& start = snapshots.at("start");
  for (int r = 0; r < CONSOLE_ROWS; ++r) expect_rows_equal(expected[r], start[r], "menu row " + std::to_string(r));

  // Up on the first item: the bar on item 5 and its description below.
  place(expected[10], 36, 0x1F, " 1. Comm Port Configuration     ");
  place(expected[10], 40, 0x1E, "C");
  place(expected[14], 36, 0x70, " 5. Exit Program                ");
  expected[24] = filled_row(' ', 0x70);
  place(expected[24], 28, 0x70, "Exit program (Terminate)");
  const Screen& last = snapshots.at("last item");
  for (int r : {10, 14, 24}) expect_rows_equal(expected[r], last[r], "menu row " + std::to_string(r));
}

TEST_F(ScreenTest, ClosingBox) {
  type("x");
  EXPECT_EQ(run(), 0);
  Screen expected;
  for (CellRow& row : expected) row = filled_row(' ', 0x07);  // what lay under the manager
  place(expected[9], 26, 0x10, "\xDA");
  place(expected[9], 27, 0x19, line_of(28) + "\xBF");
  for (int r = 10; r <= 13; ++r) {
    place(expected[r], 26, 0x10, "\xB3");
    place(expected[r], 27, 0x1F, std::string(28, ' '));
    place(expected[r], 55, 0x19, "\xB3");
  }
  place(expected[14], 26, 0x10, "\xC0" + line_of(28));
  place(expected[14], 55, 0x19, "\xD9");
  place(expected[10], 31, 0x1F, "     Quarnel");
  // The notice's three lines are the manager's own; their colours are fixed.
  const Screen actual = whole_screen();
  for (int r : {0, 8, 9, 10, 14, 15, 24})
    expect_rows_equal(expected[r], actual[r], "closing row " + std::to_string(r));
  for (int r = 11; r <= 13; ++r) {
    const uint8_t text = r == 13 ? 0x1F : 0x17;
    EXPECT_NE(show_characters(actual[r]).substr(31, 24), std::string(24, ' ')) << r;
    for (int c = 31; c <= 54; ++c)
      if (actual[r][c].character != ' ') {
        EXPECT_EQ(actual[r][c].attribute, text) << r << "," << c;
      }
  }
}

// The communications screen, following its help boxes from field to field.
struct CommModel : ScreenModel {
  CommModel() : ScreenModel(0x44, 0x4F, 0x40, 0x4C, 0x4F) {
    const char* prompts[] = {"Comm Port", "Irq", "Baud Rate", "Port Address: "};
    for (int i = 0; i < 4; ++i) put(5 + i, 2, 0x4E, prompts[i]);
    fields(-1);
  }
  void fields(int current) {
    const char* values[] = {"1 ", "4 ", "19200 ", "3f8"};
    for (int i = 0; i < 4; ++i) put(5 + i, 18, i == current ? 0x70 : 0x4F, values[i]);
  }
  void blank(int last_row) {
    for (int r = 2; r <= last_row; ++r) put(r, 40, 0x40, std::string(30, ' '));
  }
  void port_box() {
    box(6, 0x40, 0x4C);
    put(3, 42, 0x4F, "Communications Port Setup");
    put(4, 42, 0x4F, std::string(20, ' '));
    put(5, 42, 0x4E, "  Must be from 1 to 16 ");
  }
};

TEST_F(ScreenTest, CommunicationsScreenAndItsHelpBoxes) {
  type("c");
  snap("port");
  keys({KEY_TAB});
  snap("irq");
  keys({KEY_TAB});
  snap("baud");
  keys({KEY_TAB});
  snap("address");
  keys({KEY_ENTER});
  snap("port again");
  keys({KEY_ESC});
  type("x");
  EXPECT_EQ(run(), 0);

  CommModel m;
  m.port_box();
  m.fields(0);
  m.expect_matches(snapshots.at("port"), "port");

  m.blank(8);
  m.box(9, 0x40, 0x4C);
  m.put(3, 42, 0x4F, "Communications IRQ Setup");
  m.put(4, 42, 0x4F, std::string(20, ' '));
  m.put(5, 42, 0x4E, "   Must be from 2 to 7 ");
  m.put(7, 42, 0x4F, "  IRQ's 8 - 15 will be ");
  m.put(8, 42, 0x4F, " supported next release. ");
  m.fields(1);
  m.expect_matches(snapshots.at("irq"), "irq", 1, 23);

  m.blank(9);
  m.box(9, 0x40, 0x4C);
  m.put(3, 42, 0x4F, "Communication Baud Rate");
  m.put(4, 42, 0x4F, std::string(20, ' '));
  m.put(5, 42, 0x4E, " 300, 1200, 2400, 4800");
  m.put(6, 42, 0x4E, "   9600,");
  m.put(6, 50, 0x4F, " 19200");
  m.put(6, 56, 0x4E, ", 38400,");
  m.put(7, 42, 0x4E, "     57600, 115200");
  m.fields(2);
  m.expect_matches(snapshots.at("baud"), "baud", 1, 23);

  m.blank(9);
  m.box(16, 0x40, 0x4C);
  m.put(3, 42, 0x4F, "Communication Port Address");
  m.put(4, 42, 0x47, "        (Ex. 3F8)         ");
  m.put(6, 42, 0x4A, "  Standard AT address's");
  m.put(8, 42, 0x4E, "Port    Reg.   IRQ  Vector");
  m.put(9, 42, 0x4E, "COM1    3F8H    4     12");
  m.put(10, 42, 0x4E, "COM2    2F8H    3     11");
  m.put(11, 42, 0x4E, "COM3    3E8H    4     12");
  m.put(12, 42, 0x4E, "COM4    2E8H    3     11");
  m.put(14, 42, 0x4F, " Other combinations are");
  m.put(15, 42, 0x4F, "     also possible.");
  m.fields(3);
  m.expect_matches(snapshots.at("address"), "address", 1, 23);

  // Enter on the last field: rows 2 to 16 blanked, then the port box.
  m.blank(16);
  m.port_box();
  m.fields(0);
  m.expect_matches(snapshots.at("port again"), "port again", 1, 23);
}

TEST_F(ScreenTest, AcceptedFilesScreenFromAFreshDirectory) {
  type("a");
  snap("types");
  keys({KEY_ESC});
  type("x");
  EXPECT_EQ(run(), 0);
  ScreenModel m(0x22, 0x2F, 0x20, 0x2A, 0x2F);
  m.put(0, 29, 0x2E, "Type - Can be MAIL, RIME, NEWS etc.");
  m.put(1, 29, 0x2E, "Suf  - Bag, GZ or XXX (Multiple ZIP files)");
  m.put(2, 29, 0x2E, "Path - The full path to where files are stored.");
  m.put(3, 4, 0x2F, "Type  Suf  Full Path");
  const char* rows[5][3] = {{"NEWS", "GZ ", "C:\\QUARNEL\\NEWS"}, {"MAIL", "BAG", "C:\\QUARNEL\\MAIL"},
                            {"FIDO", "XXX", "C:\\QUARNEL\\FIDO"}, {"RIME", "XXX", "C:\\QUARNEL\\RIME"},
                            {"STAT", "STA", "C:\\QUARNEL"}};
  for (int n = 1; n <= 15; ++n) {
    m.put(n + 4, 1, 0x2F, std::to_string(n));
    const bool filled = n <= 5;
    std::string path = filled ? rows[n - 1][2] : "";
    path.resize(55, ' ');
    m.put(n + 4, 4, n == 1 ? 0x70 : 0x1F, filled ? rows[n - 1][0] : "    ");
    m.put(n + 4, 10, 0x1F, filled ? rows[n - 1][1] : "   ");
    m.put(n + 4, 15, 0x1F, path);
  }
  m.expect_matches(snapshots.at("types"), "accepted files");
}

TEST_F(ScreenTest, PathsScreenFromAFreshDirectory) {
  type("f");
  snap("paths");
  keys({KEY_ESC});
  type("x");
  EXPECT_EQ(run(), 0);
  ScreenModel m(0x11, 0x1F, 0x10, 0x19, 0x1F);
  m.put(5, 2, 0x1E, "Path for FERRORS.DAT (Files not received text file)");
  m.put(8, 2, 0x1E, "Path for Statistics File (Quarnel.STA)");
  std::string value = "C:\\QUARNEL";
  value.resize(55, ' ');
  m.put(6, 2, 0x70, value);
  m.put(9, 2, 0x71, value);
  m.expect_matches(snapshots.at("paths"), "paths");
}

TEST_F(ScreenTest, SystemTypeScreenDrawsItsListBoxAtOnce) {
  type("s");
  snap("system type");
  keys({KEY_ESC});
  type("x");
  EXPECT_EQ(run(), 0);
  ScreenModel m(0x11, 0x1F, 0x10, 0x19, 0x1F);
  m.put(5, 2, 0x1E, "Type system (Operating System)");
  m.put(5, 35, 0x70, "1");
  m.box(7, 0x10, 0x19);
  m.put(3, 42, 0x1F, "1 - DOS");
  m.put(4, 42, 0x1F, "2 - OS/2 (WARP)");
  m.put(5, 42, 0x1F, "3 - DesqView");
  m.put(6, 42, 0x1F, "4 - Windows/NT");
  m.expect_matches(snapshots.at("system type"), "system type");
}

TEST_F(ScreenTest, LeavingAScreenShowsTheMenuAgain) {
  snap("before");
  type("c");
  keys({KEY_ESC});
  snap("after");
  type("x");
  EXPECT_EQ(run(), 0);
  // Everything but the bottom line (the bar is on item 1 again, so even that
  // matches) is as it was before the screen opened.
  const Screen& before = snapshots.at("before");
  const Screen& after = snapshots.at("after");
  for (int r = 0; r < CONSOLE_ROWS; ++r) expect_rows_equal(before[r], after[r], "row " + std::to_string(r));
}

}  // namespace
