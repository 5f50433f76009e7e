#pragma once
// Whole screen rows of cells for tests that compare a screen with an earlier
// one (expected screens are pictures: screen_picture.h). Rows compare as
// readable text plus one hex attribute per cell, so a failure shows where and
// what differs. Also the scripted keys of the text-UI tests.
#include "platform/console/console.h"
#include "platform/bios/keyboard.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

using CellRow = std::array<ConsoleCell, CONSOLE_COLUMNS>;

inline CellRow screen_row(int row) {  // screen row 0-24
  CellRow cells;
  for (int c = 0; c < CONSOLE_COLUMNS; ++c) cells[c] = con_cell(c + 1, row + 1);
  return cells;
}

inline std::string show(const CellRow& row) {
  std::string text, attributes;
  for (const ConsoleCell& cell : row) {
    text += cell.character >= 0x20 && cell.character < 0x7F ? static_cast<char>(cell.character) : '~';
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", cell.attribute);
    attributes += hex;
  }
  return text + "\n" + attributes;
}

inline std::string show_characters(const CellRow& row) {
  std::string raw;
  for (const ConsoleCell& cell : row) raw += static_cast<char>(cell.character);
  return raw;
}

#define EXPECT_ROW(screen_row_number, expected)                                              \
  do {                                                                                       \
    const CellRow actual_row_ = screen_row(screen_row_number);                               \
    EXPECT_EQ(show(expected), show(actual_row_)) << "screen row " << (screen_row_number);    \
    EXPECT_EQ(show_characters(expected), show_characters(actual_row_)) << "screen row " << (screen_row_number); \
  } while (0)

inline void push_keys(std::initializer_list<uint16_t> keys) {
  for (uint16_t key : keys) bios_key_push(key);
}

inline void drain_keys() {
  uint16_t key = 0;
  while (bios_key_peek(key)) bios_key_read();
}

// Ends the test program when a run waits longer than any script can need:
// a script that runs out of keys would otherwise wait for ever.
class KeyScriptWatchdog {
 public:
  explicit KeyScriptWatchdog(std::chrono::seconds limit = std::chrono::seconds(60)) {
    thread_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
        std::fprintf(stderr, "a run waited for keys that the test never gave\n");
        std::_Exit(3);
      }
    });
  }
  ~KeyScriptWatchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};
