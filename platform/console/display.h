#pragma once
// The console's one way to a screen. A backend answers a handful of calls;
// display_update() sends it what changed in the cells since the last time.
// Two backends: the curses terminal (renderer.h) and headless (headless.h),
// which has no cells to show but owns the service log, the lines a run
// writes on standard output for whoever keeps it.
#include "platform/console/console.h"

struct DisplayBackend {
  // Row `row` (from 1) now holds these CONSOLE_COLUMNS cells.
  void (*put_cells)(int row, const ConsoleCell* cells);
  void (*place_caret)(int column, int row);
  void (*show_caret)(bool shown);
  // Forget what the screen shows: every row is put again before the flush.
  void (*clear)();
  // Brings the screen up to date with what was put, sounding the bell first.
  void (*flush)(bool bell);
  // One line of the service log, without its line feed.
  void (*service_line)(ServicePriority priority, const char* line);
};

// Makes `backend` the one the console draws on, starting from a clear screen.
void display_open(const DisplayBackend& backend);
// No backend any more: nothing is drawn and service lines go nowhere.
void display_close();
// Sends the open backend the rows, caret and bell that changed, then flushes.
void display_update();
