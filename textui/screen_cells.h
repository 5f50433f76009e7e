#pragma once
// The toolkit's one door to the console cells: screen rows 0-24 and columns
// 0-79, as the toolkit counts them, mapped onto the console's (1, 1) origin.
#include "platform/console/console.h"

#include <cstdint>

inline bool screen_contains(int row, int column) {
  return row >= 0 && row < CONSOLE_ROWS && column >= 0 && column < CONSOLE_COLUMNS;
}

inline void screen_put(int row, int column, uint8_t character, uint8_t attribute) {
  if (screen_contains(row, column)) con_put_cell(column + 1, row + 1, ConsoleCell{character, attribute});
}

inline ConsoleCell screen_get(int row, int column) { return con_cell(column + 1, row + 1); }
