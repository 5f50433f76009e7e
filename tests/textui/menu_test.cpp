/*
 * Tests menu_run by pushing keys into the BIOS keyboard buffer before each run. A watchdog ends
 * the test program if a menu waits for a key the script never gave. The rest routine records the
 * tag of each item the bar stops on. The cases check the chosen tag, the recorded rests, the drawn
 * items and the refusals. Keys are drained in SetUp, in TearDown and after each case, so none
 * carries over.
 */
#include "textui/menu.h"
#include "tests/support/cell_rows.h"
#include "tests/support/screen_picture.h"
#include "textui/toolkit.h"
#include "textui/window.h"

#include <vector>

namespace {

// Item rows 2 to 5 at column 3 inside the window put the items on screen rows 7 to 10. The tags
// are 11 to 14, and a hot key matches either case, so 'X' picks Exit.
constexpr MenuItem ITEMS[] = {
    {" 1. Red", 'R', 2, 3, 11, "red"},
    {" 2. Green apple", 'G', 3, 3, 12, "green"},
    {" 3. Blue", 'B', 4, 3, 13, "blue"},
    {" 4. Exit", 'x', 5, 3, 14, "exit"},
};

std::vector<int16_t> rested;
void record_rest(const MenuItem& item) { rested.push_back(item.tag); }

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_init();
    drain_keys();
    rested.clear();
    ASSERT_NE(win_open(5, 10, 15, 50, BORDER_NONE, 0x1F, 0x1F), WINDOW_NONE);
  }
  void TearDown() override {
    win_close_all();
    drain_keys();
  }
  // Keys are pushed before the watchdog starts. The watchdog is destroyed when run returns, which
  // stops its thread.
  int16_t run(std::initializer_list<uint16_t> keys, int16_t first_tag = 11) {
    push_keys(keys);
    KeyScriptWatchdog watchdog;
    return menu_run(MenuDescription{ITEMS, 4, record_rest, first_tag, 0x1F, 0x1E, 0x70});
  }
};

TEST_F(MenuTest, KeysChooseItems) {
  struct Case {
    const char* name;
    std::initializer_list<uint16_t> keys;
    bool esc_enabled;
    int16_t result;
  };
  // Wrap traces: Up from 11 goes to 14. Up then Down goes 11 to 14 to 11.
  const Case cases[] = {
      {"Enter on the first item", {BIOS_KEY_ENTER}, false, 11},
      {"Down moves the bar", {BIOS_KEY_DOWN, BIOS_KEY_DOWN, BIOS_KEY_ENTER}, false, 13},
      {"Up on the first item wraps to the last", {BIOS_KEY_UP, BIOS_KEY_ENTER}, false, 14},
      {"Down on the last item wraps to the first", {BIOS_KEY_UP, BIOS_KEY_DOWN, BIOS_KEY_ENTER}, false, 11},
      {"hot key in upper case", {'B'}, false, 13},
      {"hot key in lower case", {'g'}, false, 12},
      {"lower-case hot key typed in upper case", {'X'}, false, 14},
      {"other letters do nothing", {'q', 'Z', BIOS_KEY_ENTER}, false, 11},
      {"Esc ignored while the switch is off", {BIOS_KEY_ESC, BIOS_KEY_DOWN, BIOS_KEY_ENTER}, false, 12},
      {"Esc ends the menu while the switch is on", {BIOS_KEY_DOWN, BIOS_KEY_ESC}, true, MENU_ESCAPED},
  };
  for (const Case& c : cases) {
    ui_set_esc_enabled(c.esc_enabled);
    EXPECT_EQ(run(c.keys), c.result) << c.name;
    uint16_t left = 0;
    // A hot key ends the menu at once, so every scripted key must be consumed by then.
    EXPECT_FALSE(bios_key_peek(left)) << c.name << ": keys left over";
    drain_keys();
  }
}

TEST_F(MenuTest, RoutineRunsEachTimeTheBarComesToRest) {
  // The bar rests on 11 at the start. Down moves it to 12, Up to 11, and Up again wraps it to 14.
  // 'g' moves it to 12 and it rests there before being chosen.
  EXPECT_EQ(run({BIOS_KEY_DOWN, BIOS_KEY_UP, BIOS_KEY_UP, 'g'}), 12);
  EXPECT_EQ(rested, (std::vector<int16_t>{11, 12, 11, 14, 12}));
}

TEST_F(MenuTest, StartsOnTheGivenItem) {
  EXPECT_EQ(run({BIOS_KEY_DOWN, BIOS_KEY_ENTER}, 13), 14);
  EXPECT_EQ(rested.front(), 13);
}

TEST_F(MenuTest, DrawsItemsHotKeysAndTheBar) {
  push_keys({BIOS_KEY_DOWN, BIOS_KEY_ENTER});
  // The keys were pushed above; run pushes none of its own.
  run({});
  // The window starts at screen row 5, column 10; items at column 3 inside it.
  // Every item is as wide as the widest (15); the bar covers that width.
  const ScreenPicture items = {7, 10,
                               {"    1. Red                               ",
                                "    2. Green apple                       ",
                                "    3. Blue                              ",
                                "    4. Exit                              "},
                               {"wwwwwwwywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
                                "wwwSSSSSSSSSSSSSSSwwwwwwwwwwwwwwwwwwwwwww",
                                "wwwwwwwywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
                                "wwwwwwwwywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww"},
                               {{'w', 0x1F}, {'y', 0x1E}, {'S', 0x70}}};
  EXPECT_PICTURE(items, console_screen());
}

TEST_F(MenuTest, CannotRunWithoutWindowOrItems) {
  // Zero items are refused, as the next call shows a missing window is.
  EXPECT_EQ(menu_run(MenuDescription{ITEMS, 0, nullptr, 11, 0x1F, 0x1E, 0x70}), MENU_CANNOT_RUN);
  win_close_all();
  EXPECT_EQ(menu_run(MenuDescription{ITEMS, 4, nullptr, 11, 0x1F, 0x1E, 0x70}), MENU_CANNOT_RUN);
}

}  // namespace
