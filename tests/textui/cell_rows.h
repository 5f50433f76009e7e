#pragma once
// Whole screen rows of cells for tests: an expected row is built from a fill
// and the texts placed on it; rows compare as readable text plus one hex
// attribute per cell, so a failure shows where and what differs.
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
#include <string_view>
#include <thread>

using CellRow = std::array<ConsoleCell, CONSOLE_COLUMNS>;

inline CellRow filled_row(uint8_t character, uint8_t attribute) {
  CellRow row;
  row.fill(ConsoleCell{character, attribute});
  return row;
}

// Places text from screen column 0-79; the foreground escape is not read here.
inline void place(CellRow& row, int column, uint8_t attribute, std::string_view text) {
  for (unsigned char c : text) {
    if (column >= 0 && column < CONSOLE_COLUMNS) row[column] = ConsoleCell{c, attribute};
    ++column;
  }
}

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

// Key words of typed characters (scan code left zero: only the character counts).
inline void push_text(std::string_view text) {
  for (unsigned char c : text) bios_key_push(c);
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
