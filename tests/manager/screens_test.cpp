// What the main menu and the four settings screens show, as pictures: every
// cell's glyph and colour, the colours by the keys of MANAGER_COLOURS.
#include "tests/manager/manager_fixture.h"

#include <string>
#include <vector>

#include "tests/support/screen_picture.h"

namespace {

using ScreenTest = ManagerTest;

// Background and foreground of each key.
const std::vector<ColourKey> MANAGER_COLOURS = {
    {'.', 0x07},  // grey on black: the terminal under the manager
    {'k', 0x10},  // black on blue
    {'b', 0x11},  // blue on blue
    {'l', 0x19},  // light blue on blue
    {'y', 0x1E},  // yellow on blue
    {'w', 0x1F},  // white on blue
    {'K', 0x20},  // black on green
    {'G', 0x22},  // green on green
    {'L', 0x2A},  // light green on green
    {'Y', 0x2E},  // yellow on green
    {'W', 0x2F},  // white on green
    {'c', 0x31},  // blue on cyan
    {'C', 0x3F},  // white on cyan
    {'r', 0x40},  // black on red
    {'R', 0x44},  // red on red
    {'q', 0x47},  // grey on red
    {'a', 0x4A},  // light green on red
    {'p', 0x4C},  // light red on red
    {'o', 0x4E},  // yellow on red
    {'e', 0x4F},  // white on red
    {'S', 0x70},  // black on grey: status lines and the bar
    {'s', 0x71},  // blue on grey
};

// Rows of a picture from screen row `top`, all 80 columns.
struct PictureRows {
  // Screen row of the first entry in text, counted from 0 as the snapshots index rows, so 0 is the
  // title line and 24 the bottom line; with_rows subtracts one picture's top from another's to
  // line their rows up.
  int top;
  // One string per screen row, each meant to cover all 80 columns; box-drawing characters are
  // written as they appear.
  std::vector<std::string> text;
  // One key letter per cell, row for row with text, each letter looked up in MANAGER_COLOURS to
  // give the expected attribute byte.
  std::vector<std::string> colours;
};

// Every picture built here passes 0 as its second value and the same MANAGER_COLOURS key table, so
// a PictureRows only has to give its top row, its glyphs and its colour letters.
ScreenPicture picture(const PictureRows& rows) { return {rows.top, 0, rows.text, rows.colours, MANAGER_COLOURS}; }

// Keeps the parts in order and makes each its own picture; expect_pictures checks them one by one,
// so screen rows that no part covers are never compared, which is how a test pins only the rows
// that changed.
std::vector<ScreenPicture> pictures(const std::vector<PictureRows>& parts) {
  std::vector<ScreenPicture> out;
  for (const PictureRows& part : parts) out.push_back(picture(part));
  return out;
}

// The picture with the rows of `changed` put in place of its own.
ScreenPicture with_rows(ScreenPicture base, const PictureRows& changed) {
  // base arrives by value, so the caller's picture is left as it was; the communications test
  // relies on this to build irq, baud, address and port_again from the same port picture.
  for (size_t i = 0; i < changed.text.size(); ++i) {
    const size_t line = static_cast<size_t>(changed.top - base.top) + i;
    // Only rows that changed supplies are replaced; every other row of base, text and colours
    // alike, stays as it was.
    base.text.at(line) = changed.text[i];
    // colours uses at() while text uses []: changed needs at least as many colour rows as text
    // rows, and a shorter colours list throws instead of reading past its end.
    base.colours.at(line) = changed.colours.at(i);
  }
  // The copy holds base's rows with changed's put over them, ready for picture_differences.
  return base;
}

// An empty string from picture_differences means every cell matched. EXPECT, not ASSERT, is used
// so each failing picture is reported with name and the later ones are still checked.
void expect_pictures(const std::vector<ScreenPicture>& expected, const Screen& actual, const std::string& name) {
  for (const ScreenPicture& picture : expected) EXPECT_EQ(picture_differences(picture, actual), "") << name;
}

// The script takes a picture before any key, presses Up, takes another and then leaves with x; run
// returns the manager's exit status, expected to be 0.
TEST_F(ScreenTest, MainMenu) {
  // scripted_key runs this action when the manager first asks for a key, so the snapshot is the
  // menu as first drawn.
  snap("start");
  // Up on the first item wraps the bar to the last item, as the later picture shows.
  keys({BIOS_KEY_UP});
  // Runs when the manager asks for the key after Up, so it holds the screen after Up has been
  // handled.
  snap("last item");
  // x at the menu ends the manager and uses the last step of the script. Without it scripted_key
  // would have to hand out Esc and x by itself and add a failure, and run would report the script
  // as not used up.
  type("x");
  EXPECT_EQ(run(), 0);

  // The title panel at the left, the items from column 36 with the bar as
  // wide as the widest item, the first item's description at the bottom.
  const std::vector<ScreenPicture> start = pictures({
      {0,
       {"                       Quarnel Satellite Receive Program                        ",
        "                                                                                ",
        "                                                                                ",
        "                                                                                ",
        "                                                                                ",
        "                                                                                ",
        "                                                                                ",
        "     Quarnel                                                                    ",
        "     Manager                                                                    ",
        "                                                                                ",
        "    Satellite                        1. Comm Port Configuration                 ",
        " Receive Program                     2. Accepted Files Configuration            ",
        "   for PageSat                       3. File Names And Paths                    ",
        "     Systems                         4. System Type                             ",
        "                                     5. Exit Program                            ",
        "                                                                                ",
        "      v1.00                                                                     ",
        "                                                                                ",
        "                                                                                ",
        "                                                                                ",
        "                                                                                ",
        "                                                                                ",
        "                                                                                ",
        "                                                                                ",
        "                      Edit communication ports information                      "},
       {"SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS",
        "CCCCCCCCCCCCCCCCCCwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
        "CCCCCCCCCCCCCCCCCCwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
        "CCCCCCCCCCCCCCCCCCwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
        "CCCCCCCCCCCCCCCCCCwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
        "CCCCCCCCCCCCCCCCCCwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
        "CCCCCCCCCCCCCCCCCCwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
        "CCCCCCCCCCCCCCCCCCwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
        "CCCCCCCCCCCCCCCCCCwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
        "CCCCCCCCCCCCCCCCCCwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
        "CCCCCCCCCCCCCCCCCCwwwwwwwwwwwwwwwwwwSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSwwwwwwwwwwww",
        "CCCCCCCCCCCCCCCCCCwwwwwwwwwwwwwwwwwwwwwwywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
        "CCCCCCCCCCCCCCCCCCwwwwwwwwwwwwwwwwwwwwwwywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
        "CCCCCCCCCCCCCCCCCCwwwwwwwwwwwwwwwwwwwwwwywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
        "CCCCCCCCCCCCCCCCCCwwwwwwwwwwwwwwwwwwwwwwwywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
        "CCCCCCCCCCCCCCCCCCwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
        "CccccccccccCCCCCCCwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
        "CCCCCCCCCCCCCCCCCCwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
        "CCCCCCCCCCCCCCCCCCwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
        "CCCCCCCCCCCCCCCCCCwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
        "CCCCCCCCCCCCCCCCCCwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
        "CCCCCCCCCCCCCCCCCCwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
        "CCCCCCCCCCCCCCCCCCwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
        "CCCCCCCCCCCCCCCCCCwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
        "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS"}},
  });
  // The single picture covers all 25 rows, so every cell of the starting menu is compared,
  // including the S bar under item 1 and the y key letters on the item numbers.
  expect_pictures(start, snapshots.at("start"), "start");

  // Up on the first item: the bar on item 5 and its description below.
  const std::vector<ScreenPicture> last_item = pictures({
      {10,
       {"    Satellite                        1. Comm Port Configuration                 "},
       {"CCCCCCCCCCCCCCCCCCwwwwwwwwwwwwwwwwwwwwwwywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww"}},
      {14,
       {"                                     5. Exit Program                            "},
       {"CCCCCCCCCCCCCCCCCCwwwwwwwwwwwwwwwwwwSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSwwwwwwwwwwww"}},
      {24,
       {"                            Exit program (Terminate)                            "},
       {"SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS"}},
  });
  // Only rows 10, 14 and 24 are compared here: the bar has left item 1 (row 10 back to w with a y
  // digit), covers item 5 on row 14, and the bottom line holds item 5's description.
  expect_pictures(last_item, snapshots.at("last item"), "last item");
}

// With only x in the script the manager opens on its menu and leaves at once, so this checks what
// stays on the console after it ends.
TEST_F(ScreenTest, ClosingBox) {
  type("x");
  EXPECT_EQ(run(), 0);
  // What lay under the manager, and the box around the notice.
  const std::vector<ScreenPicture> closing = pictures({
      {0,
       {"                                                                                "},
       {"................................................................................"}},
      {8,
       {"                                                                                ",
        "                          ┌────────────────────────────┐                        ",
        "                          │         Quarnel            │                        "},
       {"................................................................................",
        "..........................klllllllllllllllllllllllllllll........................",
        "..........................kwwwwwwwwwwwwwwwwwwwwwwwwwwwwl........................"}},
      {14,
       {"                          └────────────────────────────┘                        ",
        "                                                                                "},
       {"..........................kkkkkkkkkkkkkkkkkkkkkkkkkkkkkl........................",
        "................................................................................"}},
      {24,
       {"                                                                                "},
       {"................................................................................"}},
  });
  // Read after run returns, so it is the console as the manager left it, not a snapshot taken
  // during the run.
  const Screen actual = whole_screen();
  // These parts cover rows 0, 8 to 10, 14, 15 and 24: the box's top and bottom frame, its first
  // inner row and the untouched grey-on-black rows around it. Rows 11 to 13 are checked apart
  // below.
  expect_pictures(closing, actual, "closing");
  // The notice's three lines are the manager's own; their colours are fixed.
  for (int r = 11; r <= 13; ++r) {
    // By the table's scheme, 0x1F is white on blue and 0x17 grey on blue; 0x17 has no letter in
    // MANAGER_COLOURS, which is one reason these rows are checked by attribute byte and not
    // through a picture.
    const uint8_t text = r == 13 ? 0x1F : 0x17;
    // substr(31, 24) spans indices 31 to 54, the same cells as the loop below, and at least one of
    // them must be something other than a space.
    EXPECT_NE(show_characters(actual[r]).substr(31, 24), std::string(24, ' ')) << r;
    // Spaces are skipped, so only the text's own cells must carry the row's attribute; the blanks
    // between the words may have any colour.
    for (int c = 31; c <= 54; ++c)
      if (actual[r][c].character != ' ') {
        // Reports row and column so a failing cell can be found.
        EXPECT_EQ(actual[r][c].attribute, text) << r << "," << c;
      }
  }
}

// The communications screen, following its help boxes from field to field.
TEST_F(ScreenTest, CommunicationsScreenAndItsHelpBoxes) {
  // c opens the communications screen; each snap runs when the manager asks for its next key, so
  // it shows the screen after the key before it has been handled.
  type("c");
  snap("port");
  // Each Tab moves from one field to the next (port, irq, baud, address) and swaps the help box at
  // the right.
  keys({BIOS_KEY_TAB});
  snap("irq");
  keys({BIOS_KEY_TAB});
  snap("baud");
  keys({BIOS_KEY_TAB});
  snap("address");
  // Enter on the address field, the last one, returns to the port field, as the port again
  // snapshot is expected to show.
  keys({BIOS_KEY_ENTER});
  snap("port again");
  // Esc leaves the screen for the menu and x then ends the manager, so the script is used up when
  // run returns.
  keys({BIOS_KEY_ESC});
  type("x");
  EXPECT_EQ(run(), 0);

  // The whole screen with the port field current and its help box.
  const ScreenPicture port = picture(
      {0,
       {"                       Quarnel Satellite Receive Program                        ",
        "┌──────────────────────────────────────────────────────────────────────────────┐",
        "│ ┌──────────────────────┐                                                     │",
        "│ │        Quarnel       │                                                     │",
        "│ └──────────────────────┘               ┌────────────────────────────┐        │",
        "│                                        │ Communications Port Setup  │        │",
        "│                                        │                            │        │",
        "│  Comm Port       1                     │   Must be from 1 to 16     │        │",
        "│  Irq             4                     └────────────────────────────┘        │",
        "│  Baud Rate       19200                                                       │",
        "│  Port Address:   3f8                                                         │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "└──────────────────────────────────────────────────────────────────────────────┘",
        "       [F10]=Save/Exit                                        [Esc]=Abort       "},
       {"SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS",
        "RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR",
        "RerpppppppppppppppppppppppeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeR",
        "RereeeeeeeeeeeeeeeeeeeeeepeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeR",
        "RerrrrrrrrrrrrrrrrrrrrrrrpeeeeeeeeeeeeeeerpppppppppppppppppppppppppppppeeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeereeeeeeeeeeeeeeeeeeeeeeeeeeeepeeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeereeeeeeeeeeeeeeeeeeeeeeeeeeeepeeeeeeeeR",
        "ReeoooooooooeeeeeeeSSeeeeeeeeeeeeeeeeeeeereoooooooooooooooooooooooeeeepeeeeeeeeR",
        "ReeoooeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeerrrrrrrrrrrrrrrrrrrrrrrrrrrrrpeeeeeeeeR",
        "ReeoooooooooeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeR",
        "ReeooooooooooooooeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeR",
        "RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR",
        "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS"}});
  // The full picture is compared only for the port field; in it the current field's cells carry
  // key S (black on grey), two cells under the 1 on row 7.
  EXPECT_EQ(picture_differences(port, snapshots.at("port")), "");

  // Each later field: the same screen with the rows of its help box and the
  // fields changed.
  const ScreenPicture irq = with_rows(port,
      {5,
       {"│                                        │ Communications IRQ Setup   │        │",
        "│                                        │                            │        │",
        "│  Comm Port       1                     │    Must be from 2 to 7     │        │",
        "│  Irq             4                     │                            │        │",
        "│  Baud Rate       19200                 │   IRQ's 8 - 15 will be     │        │",
        "│  Port Address:   3f8                   │  supported next release.   │        │",
        "│                                        └────────────────────────────┘        │"},
       {"ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeerreeeeeeeeeeeeeeeeeeeeeeeerrrpeeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeerreeeeeeeeeeeeeeeeeeeerrrrrrrpeeeeeeeeR",
        "ReeoooooooooeeeeeeeeeeeeeeeeeeeeeeeeeeeeerrooooooooooooooooooooooorrrrpeeeeeeeeR",
        "ReeoooeeeeeeeeeeeeeSSeeeeeeeeeeeeeeeeeeeerrrrrrrrrrrrrrrrrrrrrrrrrrrrrpeeeeeeeeR",
        "ReeoooooooooeeeeeeeeeeeeeeeeeeeeeeeeeeeeerreeeeeeeeeeeeeeeeeeeeeeerrrrpeeeeeeeeR",
        "ReeooooooooooooooeeeeeeeeeeeeeeeeeeeeeeeerreeeeeeeeeeeeeeeeeeeeeeeeerrpeeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeerrrrrrrrrrrrrrrrrrrrrrrrrrrrrpeeeeeeeeR"}});
  // The IRQ box is taller than the port box and reaches row 11. The S cells move to row 8 under
  // the 4, and row 7's highlight goes back to e.
  EXPECT_EQ(picture_differences(irq, snapshots.at("irq")), "");

  // For the baud field the S highlight on row 9 is six cells wide, over 19200 and the blank after
  // it, against two cells for the port and irq values.
  const ScreenPicture baud = with_rows(port,
      {5,
       {"│                                        │ Communication Baud Rate    │        │",
        "│                                        │                            │        │",
        "│  Comm Port       1                     │  300, 1200, 2400, 4800     │        │",
        "│  Irq             4                     │    9600, 19200, 38400,     │        │",
        "│  Baud Rate       19200                 │      57600, 115200         │        │",
        "│  Port Address:   3f8                   │                            │        │",
        "│                                        └────────────────────────────┘        │"},
       {"ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeerreeeeeeeeeeeeeeeeeeeeeeerrrrpeeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeerreeeeeeeeeeeeeeeeeeeerrrrrrrpeeeeeeeeR",
        "ReeoooooooooeeeeeeeeeeeeeeeeeeeeeeeeeeeeerroooooooooooooooooooooorrrrrpeeeeeeeeR",
        "ReeoooeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeerrooooooooeeeeeeoooooooorrrrrpeeeeeeeeR",
        "ReeoooooooooeeeeeeeSSSSSSeeeeeeeeeeeeeeeerroooooooooooooooooorrrrrrrrrpeeeeeeeeR",
        "ReeooooooooooooooeeeeeeeeeeeeeeeeeeeeeeeerrrrrrrrrrrrrrrrrrrrrrrrrrrrrpeeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeerrrrrrrrrrrrrrrrrrrrrrrrrrrrrpeeeeeeeeR"}});
  EXPECT_EQ(picture_differences(baud, snapshots.at("baud")), "");

  // The address help box is the tallest, reaching row 18, so fourteen rows are replaced. The S
  // cells sit under 3f8 on row 10, and the table rows use keys q, a and o for their different
  // colours.
  const ScreenPicture address = with_rows(port,
      {5,
       {"│                                        │ Communication Port Address │        │",
        "│                                        │         (Ex. 3F8)          │        │",
        "│  Comm Port       1                     │                            │        │",
        "│  Irq             4                     │   Standard AT address's    │        │",
        "│  Baud Rate       19200                 │                            │        │",
        "│  Port Address:   3f8                   │ Port    Reg.   IRQ  Vector │        │",
        "│                                        │ COM1    3F8H    4     12   │        │",
        "│                                        │ COM2    2F8H    3     11   │        │",
        "│                                        │ COM3    3E8H    4     12   │        │",
        "│                                        │ COM4    2E8H    3     11   │        │",
        "│                                        │                            │        │",
        "│                                        │  Other combinations are    │        │",
        "│                                        │      also possible.        │        │",
        "│                                        └────────────────────────────┘        │"},
       {"ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeerreeeeeeeeeeeeeeeeeeeeeeeeeerpeeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeerrqqqqqqqqqqqqqqqqqqqqqqqqqqrpeeeeeeeeR",
        "ReeoooooooooeeeeeeeeeeeeeeeeeeeeeeeeeeeeerrrrrrrrrrrrrrrrrrrrrrrrrrrrrpeeeeeeeeR",
        "ReeoooeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeerraaaaaaaaaaaaaaaaaaaaaaarrrrpeeeeeeeeR",
        "ReeoooooooooeeeeeeeeeeeeeeeeeeeeeeeeeeeeerrrrrrrrrrrrrrrrrrrrrrrrrrrrrpeeeeeeeeR",
        "ReeooooooooooooooeeSSSeeeeeeeeeeeeeeeeeeerroooooooooooooooooooooooooorpeeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeerroooooooooooooooooooooooorrrpeeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeereooooooooooooooooooooooooeeepeeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeereooooooooooooooooooooooooeeepeeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeereooooooooooooooooooooooooeeepeeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeereeeeeeeeeeeeeeeeeeeeeeeeeeeepeeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeereeeeeeeeeeeeeeeeeeeeeeeeeeeepeeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeereeeeeeeeeeeeeeeeeeeeeeeeeeeepeeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeerrrrrrrrrrrrrrrrrrrrrrrrrrrrrpeeeeeeeeR"}});
  // Rows below 18 are not in changed and stay as in port, blank red window rows, so this also
  // checks that the tall box left nothing below its frame.
  EXPECT_EQ(picture_differences(address, snapshots.at("address")), "");

  // Enter on the last field: rows 2 to 16 of the window blanked in the box
  // colour, then the port box again.
  const ScreenPicture port_again = with_rows(port,
      {5,
       {"│                                        │ Communications Port Setup  │        │",
        "│                                        │                            │        │",
        "│  Comm Port       1                     │   Must be from 1 to 16     │        │",
        "│  Irq             4                     └────────────────────────────┘        │",
        "│  Baud Rate       19200                                                       │",
        "│  Port Address:   3f8                                                         │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │"},
       {"ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeerreeeeeeeeeeeeeeeeeeeeeeeeerrpeeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeerreeeeeeeeeeeeeeeeeeeerrrrrrrpeeeeeeeeR",
        "ReeoooooooooeeeeeeeSSeeeeeeeeeeeeeeeeeeeerrooooooooooooooooooooooorrrrpeeeeeeeeR",
        "ReeoooeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeerrrrrrrrrrrrrrrrrrrrrrrrrrrrrpeeeeeeeeR",
        "ReeoooooooooeeeeeeeeeeeeeeeeeeeeeeeeeeeeerrrrrrrrrrrrrrrrrrrrrrrrrrrrrreeeeeeeeR",
        "ReeooooooooooooooeeeeeeeeeeeeeeeeeeeeeeeerrrrrrrrrrrrrrrrrrrrrrrrrrrrrreeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeerrrrrrrrrrrrrrrrrrrrrrrrrrrrrreeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeerrrrrrrrrrrrrrrrrrrrrrrrrrrrrreeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeerrrrrrrrrrrrrrrrrrrrrrrrrrrrrreeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeerrrrrrrrrrrrrrrrrrrrrrrrrrrrrreeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeerrrrrrrrrrrrrrrrrrrrrrrrrrrrrreeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeerrrrrrrrrrrrrrrrrrrrrrrrrrrrrreeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeerrrrrrrrrrrrrrrrrrrrrrrrrrrrrreeeeeeeeR",
        "ReeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeerrrrrrrrrrrrrrrrrrrrrrrrrrrrrreeeeeeeeR"}});
  // After the address box the small port box is back on rows 5 to 8, but rows 9 to 18 from column
  // 41 keep key r (black on red) where the taller box had stood. The first port picture has e
  // there, so the two differ only in these remains.
  EXPECT_EQ(picture_differences(port_again, snapshots.at("port again")), "");
}

// SetUp empties file_types and runs in a new temporary directory, so the five filled rows are what
// the manager shows with no saved table to read.
TEST_F(ScreenTest, AcceptedFilesScreenFromAFreshDirectory) {
  type("a");
  snap("types");
  keys({BIOS_KEY_ESC});
  type("x");
  EXPECT_EQ(run(), 0);
  // One picture covers all 25 rows in the green scheme; the S letters on row 7 mark the first Type
  // entry as current, while rows 6 to 15 of the list use key w for fields and W for the window.
  const std::vector<ScreenPicture> types = pictures({
      {0,
       {"                       Quarnel Satellite Receive Program                        ",
        "┌──────────────────────────────────────────────────────────────────────────────┐",
        "│ ┌──────────────────────┐    Type - Can be MAIL, RIME, NEWS etc.              │",
        "│ │        Quarnel       │    Suf  - Bag, GZ or XXX (Multiple ZIP files)       │",
        "│ └──────────────────────┘    Path - The full path to where files are stored.  │",
        "│    Type  Suf  Full Path                                                      │",
        "│                                                                              │",
        "│ 1  NEWS  GZ   C:\\QUARNEL\\NEWS                                                │",
        "│ 2  MAIL  BAG  C:\\QUARNEL\\MAIL                                                │",
        "│ 3  FIDO  XXX  C:\\QUARNEL\\FIDO                                                │",
        "│ 4  RIME  XXX  C:\\QUARNEL\\RIME                                                │",
        "│ 5  STAT  STA  C:\\QUARNEL                                                     │",
        "│ 6                                                                            │",
        "│ 7                                                                            │",
        "│ 8                                                                            │",
        "│ 9                                                                            │",
        "│ 10                                                                           │",
        "│ 11                                                                           │",
        "│ 12                                                                           │",
        "│ 13                                                                           │",
        "│ 14                                                                           │",
        "│ 15                                                                           │",
        "│                                                                              │",
        "└──────────────────────────────────────────────────────────────────────────────┘",
        "       [F10]=Save/Exit                                        [Esc]=Abort       "},
       {"SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS",
        "GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG",
        "GWKLLLLLLLLLLLLLLLLLLLLLLLWWWWYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYWWWWWWWWWWWWWWG",
        "GWKWWWWWWWWWWWWWWWWWWWWWWLWWWWYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYWWWWWWWG",
        "GWKKKKKKKKKKKKKKKKKKKKKKKLWWWWYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYWWG",
        "GWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWG",
        "GWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWG",
        "GWWWWSSSSWWwwwWWwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwWWWWWWWWG",
        "GWWWWwwwwWWwwwWWwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwWWWWWWWWG",
        "GWWWWwwwwWWwwwWWwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwWWWWWWWWG",
        "GWWWWwwwwWWwwwWWwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwWWWWWWWWG",
        "GWWWWwwwwWWwwwWWwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwWWWWWWWWG",
        "GWWWWwwwwWWwwwWWwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwWWWWWWWWG",
        "GWWWWwwwwWWwwwWWwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwWWWWWWWWG",
        "GWWWWwwwwWWwwwWWwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwWWWWWWWWG",
        "GWWWWwwwwWWwwwWWwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwWWWWWWWWG",
        "GWWWWwwwwWWwwwWWwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwWWWWWWWWG",
        "GWWWWwwwwWWwwwWWwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwWWWWWWWWG",
        "GWWWWwwwwWWwwwWWwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwWWWWWWWWG",
        "GWWWWwwwwWWwwwWWwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwWWWWWWWWG",
        "GWWWWwwwwWWwwwWWwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwWWWWWWWWG",
        "GWWWWwwwwWWwwwWWwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwWWWWWWWWG",
        "GWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWG",
        "GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG",
        "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS"}},
  });
  // Any cell differing from this picture, glyph or colour, shows up in the returned differences.
  expect_pictures(types, snapshots.at("types"), "accepted files");
}

// The paths screen from a fresh directory: both directories "C:\\QUARNEL",
// the first field current.
ScreenPicture paths_screen_picture() {
  // Shared by the paths test and the system type test, which lays its own rows over this blue
  // window; the S run on row 8 marks the first path field as current, the s run on row 11 the
  // second field.
  return picture(
      {0,
       {"                       Quarnel Satellite Receive Program                        ",
        "┌──────────────────────────────────────────────────────────────────────────────┐",
        "│ ┌──────────────────────┐                                                     │",
        "│ │        Quarnel       │                                                     │",
        "│ └──────────────────────┘                                                     │",
        "│                                                                              │",
        "│                                                                              │",
        "│  Path for FERRORS.DAT (Files not received text file)                         │",
        "│  C:\\QUARNEL                                                                  │",
        "│                                                                              │",
        "│  Path for Statistics File (Quarnel.STA)                                      │",
        "│  C:\\QUARNEL                                                                  │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "│                                                                              │",
        "└──────────────────────────────────────────────────────────────────────────────┘",
        "       [F10]=Save/Exit                                        [Esc]=Abort       "},
       {"SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS",
        "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
        "bwklllllllllllllllllllllllwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
        "bwkwwwwwwwwwwwwwwwwwwwwwwlwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
        "bwkkkkkkkkkkkkkkkkkkkkkkklwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
        "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
        "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
        "bwwyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwb",
        "bwwSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSwwwwwwwwwwwwwwwwwwwwwb",
        "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
        "bwwyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
        "bwwssssssssssssssssssssssssssssssssssssssssssssssssssssssswwwwwwwwwwwwwwwwwwwwwb",
        "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
        "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
        "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
        "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
        "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
        "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
        "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
        "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
        "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
        "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
        "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
        "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
        "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS"}});
}

// f opens the paths screen; the snapshot is taken when the manager asks for its first key there,
// before any editing.
TEST_F(ScreenTest, PathsScreenFromAFreshDirectory) {
  type("f");
  snap("paths");
  keys({BIOS_KEY_ESC});
  type("x");
  EXPECT_EQ(run(), 0);
  // Compares all 25 rows, so the blank rows below the second path and the key line at the bottom
  // are checked too.
  EXPECT_EQ(picture_differences(paths_screen_picture(), snapshots.at("paths")), "");
}

// The snapshot follows s with no key in between, so the list box must already be on screen when
// the screen first asks for a key, not only after some input.
TEST_F(ScreenTest, SystemTypeScreenDrawsItsListBoxAtOnce) {
  type("s");
  snap("system type");
  keys({BIOS_KEY_ESC});
  type("x");
  // Esc leaves the system type screen and x the menu, using up the script.
  EXPECT_EQ(run(), 0);
  // The blue window of the paths screen, with the system type's own rows.
  const ScreenPicture system_type = with_rows(paths_screen_picture(),
      {4,
       {"│ └──────────────────────┘               ┌────────────────────────────┐        │",
        "│                                        │ 1 - DOS                    │        │",
        "│                                        │ 2 - OS/2 (WARP)            │        │",
        "│  Type system (Operating System)   1    │ 3 - DesqView               │        │",
        "│                                        │ 4 - Windows/NT             │        │",
        "│                                        └────────────────────────────┘        │",
        "│                                                                              │",
        "│                                                                              │"},
       {"bwkkkkkkkkkkkkkkkkkkkkkkklwwwwwwwwwwwwwwwklllllllllllllllllllllllllllllwwwwwwwwb",
        "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwkwwwwwwwwwwwwwwwwwwwwwwwwwwwwlwwwwwwwwb",
        "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwkwwwwwwwwwwwwwwwwwwwwwwwwwwwwlwwwwwwwwb",
        "bwwyyyyyyyyyyyyyyyyyyyyyyyyyyyyyywwwSwwwwkwwwwwwwwwwwwwwwwwwwwwwwwwwwwlwwwwwwwwb",
        "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwkwwwwwwwwwwwwwwwwwwwwwwwwwwwwlwwwwwwwwb",
        "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwkkkkkkkkkkkkkkkkkkkkkkkkkkkkklwwwwwwwwb",
        "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb",
        "bwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwb"}});
  // Rows 4 to 11 are replaced, which also blanks the two path labels and values that the paths
  // picture has on rows 7 to 11. The single S cell on row 7 marks the type value 1 as the current
  // field, and the list box sits to its right.
  EXPECT_EQ(picture_differences(system_type, snapshots.at("system type")), "");
}

// before is taken at the menu's first key request, after once Esc has taken the manager from the
// communications screen back to the menu.
TEST_F(ScreenTest, LeavingAScreenShowsTheMenuAgain) {
  snap("before");
  type("c");
  keys({BIOS_KEY_ESC});
  snap("after");
  type("x");
  EXPECT_EQ(run(), 0);
  // Everything but the bottom line (the bar is on item 1 again, so even that
  // matches) is as it was before the screen opened.
  const Screen& before = snapshots.at("before");
  // Both references point into the snapshots map, which is not changed after run returns, so they
  // stay valid.
  const Screen& after = snapshots.at("after");
  // expect_rows_equal compares each row twice, once through show and once through show_characters,
  // tagging failures with the row number, so all 25 rows, bottom line included, must match cell
  // for cell.
  for (int r = 0; r < CONSOLE_ROWS; ++r) expect_rows_equal(before[r], after[r], "row " + std::to_string(r));
}

}  // namespace
