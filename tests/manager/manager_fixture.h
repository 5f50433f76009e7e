#pragma once
// Runs the whole manager in a fresh directory with a scripted keyboard: the
// script holds key words and actions (a snapshot of the screen, a file
// removed) that run when the manager reads its next key. Pauses are recorded
// instead of waited, each with the screen as it stood.
#include "manager/frame.h"
#include "platform/dos/dos_clock.h"
#include "settings/settings.h"
#include "settings/settings_in_memory.h"
#include "tests/support/cell_rows.h"
#include "tests/support/temp_dir.h"
#include "textui/toolkit.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

using Screen = std::array<CellRow, CONSOLE_ROWS>;

inline Screen whole_screen() {
  Screen rows;
  for (int r = 0; r < CONSOLE_ROWS; ++r) rows[r] = screen_row(r);
  return rows;
}

struct ScriptStep {
  uint16_t key;                   // 0: no key, only the action
  std::function<void()> action;  // runs before the key is handed out
};

class ManagerTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    for (int r = 1; r <= CONSOLE_ROWS; ++r)
      for (int c = 1; c <= CONSOLE_COLUMNS; ++c) con_put_cell(c, r, ConsoleCell{' ', 0x07});
    con_gotoxy(1, 1);
    comm_settings = CommSettings{};  // all zero, as at the program's start
    file_types = FileTypeTable{};
    current = this;
    dos_set_pause_sink(record_pause);
    ui_set_key_source(scripted_key);
  }
  void TearDown() override {
    ui_set_key_source(nullptr);
    dos_set_pause_sink(nullptr);
    current = nullptr;
    TempDirTest::TearDown();
  }

  // Script building.
  void keys(std::initializer_list<uint16_t> words) {
    for (uint16_t key : words) script.push_back({key, nullptr});
  }
  void type(const std::string& text) {
    for (unsigned char c : text) script.push_back({c, nullptr});
  }
  void snap(const std::string& name) {
    script.push_back({0, [this, name] { snapshots[name] = whole_screen(); }});
  }
  void act(std::function<void()> action) { script.push_back({0, std::move(action)}); }

  // Runs the manager over the script; the script must end it.
  int run() {
    const int status = run_manager();
    EXPECT_EQ(next_step, script.size()) << "the manager ended before the script did";
    return status;
  }

  std::string file(const char* name) { return read_bytes(at(name)); }
  bool exists(const char* name) { return std::filesystem::exists(at(name)); }

  static std::string record_bytes(const void* record, size_t size) {
    return std::string(static_cast<const char*>(record), size);
  }

  std::vector<ScriptStep> script;
  size_t next_step = 0;
  int extra_keys = 0;
  std::map<std::string, Screen> snapshots;
  std::vector<uint32_t> pauses;
  std::vector<Screen> pause_screens;

 private:
  static inline ManagerTest* current = nullptr;

  static uint16_t scripted_key() {
    ManagerTest& t = *current;
    while (t.next_step < t.script.size()) {
      const ScriptStep& step = t.script[t.next_step++];
      if (step.action) step.action();
      if (step.key != 0) return step.key;
    }
    // Leave whatever runs: Esc ends a screen, x the menu.
    if (t.extra_keys++ == 0) ADD_FAILURE() << "the manager wanted more keys than the script holds";
    return t.extra_keys % 2 == 1 ? BIOS_KEY_ESC : 'x';
  }

  static void record_pause(uint32_t milliseconds) {
    current->pauses.push_back(milliseconds);
    current->pause_screens.push_back(whole_screen());
  }
};

inline void expect_rows_equal(const CellRow& expected, const CellRow& actual, const std::string& where) {
  EXPECT_EQ(show(expected), show(actual)) << where;
  EXPECT_EQ(show_characters(expected), show_characters(actual)) << where;
}
