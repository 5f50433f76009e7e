/*
 * Tests the form editor by giving form_run a scripted key hook instead of the keyboard. Each key
 * read snapshots screen row 3 and hands out the next scripted key. The fields' enter and leave
 * routines append to a log that the navigation cases compare. The buffers hold known bytes behind
 * their zero byte, so the cases can check that accepting copies only changed fields, padded to
 * their width, and leaves the bytes behind alone. The fixture's run defines, draws and runs the
 * form, then checks that every scripted key was used.
 */
#include "textui/form.h"
#include "tests/support/cell_rows.h"
#include "tests/support/screen_picture.h"
#include "textui/toolkit.h"
#include "textui/window.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The scripted keyboard: the form's key hook hands out these keys; running
// out is a test failure (the form is then abandoned).
std::vector<uint16_t> script;
// Index of the next key to hand out; both SetUp and run reset it.
size_t next_key = 0;
std::vector<CellRow> snapshots;  // screen row 3 (the fields' first row) at every key read
std::string routine_log;

// The snapshot is taken before the key is handed out, so it shows the screen as it was while the
// form waited for that key. On exhaustion Ctrl+Enter is returned, so that the run can end instead
// of asking again.
uint16_t scripted_key() {
  snapshots.push_back(screen_row(3));
  if (next_key == script.size()) {
    ADD_FAILURE() << "the form wanted more keys than the script holds";
    return BIOS_KEY_CTRL_ENTER;
  }
  return script[next_key++];
}

// Each entry ends in a blank, so a run that starts on field 1 and accepts at once logs "E1 L1 ".
void entered(int n) { routine_log += "E" + std::to_string(n) + " "; }
void left(int n) { routine_log += "L" + std::to_string(n) + " "; }

// Buffers with known bytes behind their zero byte.
char name_buffer[12];
char number_buffer[8];
char code_buffer[8];

// Tags are 10, 20 and 30, and each picture's length sets its field's width: four for Name ("BAG "
// in the accept cases) and three for the others. '#' admits only digits, and FIELD_UPPER_CASE
// turns letters to capitals.
const FormField FIELDS[] = {
    {"Name", 0, 0, 0, 10, name_buffer, "****", FIELD_UPPER_CASE, [] { entered(1); }, [] { left(1); }, 10},
    {"Number", 1, 0, 1, 10, number_buffer, "###", FIELD_AS_TYPED, [] { entered(2); }, [] { left(2); }, 20},
    {"", 2, 0, 2, 10, code_buffer, "***", FIELD_AS_TYPED, [] { entered(3); }, [] { left(3); }, 30},
};

// Raw bytes, zero byte and the bytes behind it included.
std::string bytes(const char* buffer, size_t size) { return std::string(buffer, size); }

// Prompts, the window's fill, fields, the current field.
const std::vector<ColourKey> FORM_COLOURS = {{'y', 0x1E}, {'.', 0x17}, {'w', 0x1F}, {'S', 0x70}};

// A screen holding only a snapshot of row 3, for comparing it with a picture.
ScreenCells with_row_3(const CellRow& row) {
  // Only row 3 is filled; every other row stays value-initialised.
  ScreenCells cells{};
  cells[3] = row;
  return cells;
}

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_init();
    // sizeof copies the bytes past the zero too, so a write running beyond the padded value would
    // show as a changed Q, Z or R.
    std::memcpy(name_buffer, "ab\0QQQQQQQQQ", sizeof name_buffer);
    std::memcpy(number_buffer, "12\0ZZZZZ", sizeof number_buffer);
    std::memcpy(code_buffer, "xY\0RRRRR", sizeof code_buffer);
    script.clear();
    next_key = 0;
    snapshots.clear();
    routine_log.clear();
    // Inside corner at screen row 3, column 6.
    ASSERT_NE(win_open(2, 5, 12, 60, BORDER_SINGLE, 0x11, 0x17), WINDOW_NONE);
  }
  void TearDown() override { win_close_all(); }

  int16_t run(std::vector<uint16_t> keys, bool enter_wraps = true, int16_t start_tag = 10,
              uint16_t* exit_key = nullptr) {
    // The 0x1E, 0x1F and 0x70 attributes are the y, w and S colours of FORM_COLOURS.
    description = FormDescription{FIELDS, 3, 0x1E, 0x1F, 0x70, enter_wraps};
    EXPECT_TRUE(form_define(form, description));
    form_draw(form);
    // Set before form_run, so every key the run reads passes through scripted_key.
    form_set_key_hook(form, scripted_key);
    form_set_exit_key(form, exit_key);
    script = std::move(keys);
    next_key = 0;
    // start_tag picks the field the run begins on; an unknown tag starts on the first field, as
    // the navigation cases show.
    const int16_t result = form_run(form, start_tag);
    // Fails when the form ended before using every scripted key.
    EXPECT_EQ(next_key, script.size()) << "keys left over";
    form_free(form);
    return result;
  }

  FormDescription description{};
  Form form{};
};

// Each character becomes a key word with a zero scan code, as push_text makes.
std::vector<uint16_t> typed(const std::string& text) { return std::vector<uint16_t>(text.begin(), text.end()); }

// Concatenates key scripts; the left operand is taken by value, so the caller's vector is not
// changed.
std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(FormTest, NavigationKeysMoveBetweenFields) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    bool enter_wraps;
    int16_t start_tag;
    const char* log;
  };
  // Worked case "Tab past the last": Tab moves 1 to 2, Tab moves 2 to 3, and Tab wraps 3 to 1,
  // where Ctrl+Enter accepts, logging "E1 L1 E2 L2 E3 L3 E1 L1 ". With enter_wraps false, Enter on
  // the last field accepts instead of wrapping, so no Ctrl+Enter is scripted and only "E3 L3 " is
  // logged.
  const Case cases[] = {
      {"Tab", {BIOS_KEY_TAB, BIOS_KEY_CTRL_ENTER}, true, 10, "E1 L1 E2 L2 "},
      {"Down", {BIOS_KEY_DOWN, BIOS_KEY_CTRL_ENTER}, true, 10, "E1 L1 E2 L2 "},
      {"Enter", {BIOS_KEY_ENTER, BIOS_KEY_CTRL_ENTER}, true, 10, "E1 L1 E2 L2 "},
      {"Tab past the last", {BIOS_KEY_TAB, BIOS_KEY_TAB, BIOS_KEY_TAB, BIOS_KEY_CTRL_ENTER}, true, 10, "E1 L1 E2 L2 E3 L3 E1 L1 "},
      {"Enter on the last goes to the first", {BIOS_KEY_ENTER, BIOS_KEY_CTRL_ENTER}, true, 30, "E3 L3 E1 L1 "},
      {"Enter on the last accepts", {BIOS_KEY_ENTER}, false, 30, "E3 L3 "},
      {"Shift+Tab before the first", {BIOS_KEY_SHIFT_TAB, BIOS_KEY_CTRL_ENTER}, true, 10, "E1 L1 E3 L3 "},
      {"Up", {BIOS_KEY_UP, BIOS_KEY_UP, BIOS_KEY_CTRL_ENTER}, true, 30, "E3 L3 E2 L2 E1 L1 "},
      {"Ctrl+End", {BIOS_KEY_CTRL_END, BIOS_KEY_CTRL_ENTER}, true, 10, "E1 L1 E3 L3 "},
      {"Ctrl+Home", {BIOS_KEY_CTRL_HOME, BIOS_KEY_CTRL_ENTER}, true, 20, "E2 L2 E1 L1 "},
      {"unknown start tag", {BIOS_KEY_CTRL_ENTER}, true, 99, "E1 L1 "},
  };
  for (const Case& c : cases) {
    routine_log.clear();
    // An accepted run returns a positive value.
    EXPECT_GT(run(c.keys, c.enter_wraps, c.start_tag), 0) << c.name;
    EXPECT_EQ(routine_log, c.log) << c.name;
  }
}

TEST_F(FormTest, AcceptCopiesOnlyChangedFieldsPaddedAndKeepsTheBytesBehind) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    std::string name_bytes, number_bytes, code_bytes;
  };
  const std::string name0("ab\0QQQQQQQQQ", 12), number0("12\0ZZZZZ", 8), code0("xY\0RRRRR", 8);
  // Traced: in "digits only", Tab reaches Number and 'a' is refused, so "47" is padded with one
  // blank to width 3 and the Z's stay behind the zero. In "a digit first", 'x' is refused and 9
  // clears the field to "9  ". In "typed back", "12" equals the old value, so the buffer keeps its
  // unpadded bytes.
  const Case cases[] = {
      {"nothing typed", {BIOS_KEY_TAB, BIOS_KEY_TAB, BIOS_KEY_CTRL_ENTER}, name0, number0, code0},
      {"upper case, padded", typed("bag") + std::vector<uint16_t>{BIOS_KEY_CTRL_ENTER},
       std::string("BAG \0QQQQQQQ", 12), number0, code0},
      {"digits only", std::vector<uint16_t>{BIOS_KEY_TAB} + typed("4a7") + std::vector<uint16_t>{BIOS_KEY_CTRL_ENTER}, name0,
       std::string("47 \0ZZZZ", 8), code0},
      {"any printable, blank included, case kept",
       std::vector<uint16_t>{BIOS_KEY_CTRL_END} + typed("q z") + std::vector<uint16_t>{BIOS_KEY_CTRL_ENTER}, name0, number0,
       std::string("q z\0RRRR", 8)},
      {"typing past the width", typed("abcdef") + std::vector<uint16_t>{BIOS_KEY_CTRL_ENTER},
       std::string("ABCD\0QQQQQQQ", 12), number0, code0},
      {"a digit first replaces the whole number", std::vector<uint16_t>{BIOS_KEY_TAB} + typed("x9"), name0,
       std::string("9  \0ZZZZ", 8), code0},
      {"typed back to what it was", std::vector<uint16_t>{BIOS_KEY_TAB} + typed("12"), name0, number0, code0},
  };
  for (const Case& c : cases) {
    // Each case gets fresh buffers and a fresh window by calling SetUp and TearDown itself.
    SetUp();
    std::vector<uint16_t> keys = c.keys;
    // Cases whose keys end without Ctrl+Enter get one, so every run accepts.
    if (keys.back() != BIOS_KEY_CTRL_ENTER) keys.push_back(BIOS_KEY_CTRL_ENTER);
    EXPECT_GT(run(keys), 0) << c.name;
    EXPECT_EQ(bytes(name_buffer, 12), c.name_bytes) << c.name;
    EXPECT_EQ(bytes(number_buffer, 8), c.number_bytes) << c.name;
    EXPECT_EQ(bytes(code_buffer, 8), c.code_bytes) << c.name;
    TearDown();
  }
}

TEST_F(FormTest, EditingKeysWithinAField) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    std::string code_bytes;
  };
  // Every case starts on the code field, which holds "xY" and is three wide. In "Right then
  // overtype" the cursor moves past 'x' and 'z' replaces 'Y', giving "xz ". In the refused insert,
  // "axY" already fills the field, so 'b' would push 'Y' out and is not taken.
  const Case cases[] = {
      {"Right then overtype", {BIOS_KEY_RIGHT, 'z'}, std::string("xz \0RRRR", 8)},
      {"Insert at the start", {BIOS_KEY_INSERT, BIOS_KEY_HOME, 'a'}, std::string("axY\0RRRR", 8)},
      {"insert refused when it would push out a character", {BIOS_KEY_INSERT, BIOS_KEY_HOME, 'a', 'b'}, std::string("axY\0RRRR", 8)},
      {"End then Backspace", {BIOS_KEY_END, BIOS_KEY_BACKSPACE}, std::string("x  \0RRRR", 8)},
      {"Delete at the start", {BIOS_KEY_HOME, BIOS_KEY_DELETE}, std::string("Y  \0RRRR", 8)},
      {"Left stops at the start", {BIOS_KEY_LEFT, BIOS_KEY_LEFT, 'k'}, std::string("kY \0RRRR", 8)},
  };
  for (const Case& c : cases) {
    SetUp();
    std::vector<uint16_t> keys{BIOS_KEY_CTRL_END};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    keys.push_back(BIOS_KEY_CTRL_ENTER);
    EXPECT_GT(run(keys), 0) << c.name;
    EXPECT_EQ(bytes(code_buffer, 8), c.code_bytes) << c.name;
    TearDown();
  }
}

TEST_F(FormTest, EscRestoresTheShownValuesAndChangesNoBuffer) {
  ui_set_esc_enabled(true);
  // Preset to FORM_NO_KEY, so the check shows the form wrote Esc into it.
  uint16_t exit_key = FORM_NO_KEY;
  EXPECT_EQ(run(typed("zz") + std::vector<uint16_t>{BIOS_KEY_TAB} + typed("99") + std::vector<uint16_t>{BIOS_KEY_ESC}, true, 10,
                &exit_key),
            -1);
  EXPECT_EQ(exit_key, BIOS_KEY_ESC);
  EXPECT_EQ(bytes(name_buffer, 12), std::string("ab\0QQQQQQQQQ", 12));
  EXPECT_EQ(bytes(number_buffer, 8), std::string("12\0ZZZZZ", 8));
  // The screen shows the buffers again, every field in the field colour.
  const ScreenPicture fields = {3, 6,
                                {"Name      ab  ",
                                 "Number    12  "},
                                {"yyyy......wwww",
                                 "yyyyyy....www."},
                                FORM_COLOURS};
  // The picture covers screen rows 3 and 4 from column 6, the window's inside corner.
  EXPECT_PICTURE(fields, console_screen());
}

TEST_F(FormTest, EscDoesNothingWhileTheSwitchIsOff) {
  ui_set_esc_enabled(false);
  uint16_t exit_key = FORM_NO_KEY;
  EXPECT_GT(run(typed("k") + std::vector<uint16_t>{BIOS_KEY_ESC, BIOS_KEY_CTRL_ENTER}, true, 10, &exit_key), 0);
  EXPECT_EQ(exit_key, BIOS_KEY_CTRL_ENTER);
  // Only the first five bytes are checked: 'k' as "K", padded to four, then the zero.
  EXPECT_EQ(bytes(name_buffer, 5), std::string("K   \0", 5));
}

// With the previous test, expects a run ended by Ctrl+Enter to write its key only into a slot that
// still holds FORM_NO_KEY; a preset F10 stays.
TEST_F(FormTest, ExitKeyStoredEarlierIsKept) {
  uint16_t exit_key = BIOS_KEY_F10;
  EXPECT_GT(run({BIOS_KEY_CTRL_ENTER}, true, 10, &exit_key), 0);
  EXPECT_EQ(exit_key, BIOS_KEY_F10);
}

TEST_F(FormTest, CurrentFieldShownInItsOwnColourWhileEditing) {
  run(typed("m") + std::vector<uint16_t>{BIOS_KEY_CTRL_ENTER});
  // One snapshot per key read: one before 'm' and one before Ctrl+Enter.
  ASSERT_EQ(snapshots.size(), 2u);
  const auto name_row = [](const char* text, const char* colours) {
    return ScreenPicture{3, 6, {text}, {colours}, FORM_COLOURS};
  };
  // Before 'm' the old "ab" already shows in the current-field colour; after it the capital "M"
  // replaces the whole value.
  EXPECT_PICTURE(name_row("Name      ab  ", "yyyy......SSSS"), with_row_3(snapshots[0]));
  EXPECT_PICTURE(name_row("Name      M   ", "yyyy......SSSS"), with_row_3(snapshots[1]));
  // After the run the field is back in the field colour.
  EXPECT_PICTURE(name_row("Name      M   ", "yyyy......wwww"), console_screen());
}

TEST_F(FormTest, UndefinedFormsDoNotRun) {
  Form bad{};
  // An empty picture gives the field no width, so form_define refuses it and form_run on the
  // undefined form returns -1.
  const FormField wide[] = {{"", 0, 0, 0, 0, code_buffer, "", FIELD_AS_TYPED, nullptr, nullptr, 1}};
  EXPECT_FALSE(form_define(bad, FormDescription{wide, 1, 0, 0, 0, true}));
  EXPECT_EQ(form_run(bad, 1), -1);
  // With no window open, even the three good fields are refused.
  win_close_all();
  EXPECT_FALSE(form_define(bad, FormDescription{FIELDS, 3, 0, 0, 0, true}));
}

}  // namespace
