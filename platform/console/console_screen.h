#pragma once
// Shared by the console's own files (cells, teletype, terminal, renderer);
// programs use console.h.
#include <cstdint>
#include <cstdio>

#include "platform/console/console.h"

// Absolute cursor position; column may be CONSOLE_COLUMNS + 1 while a wrap
// is pending.
void console_set_cursor(int column, int row);
// Writes a cell without claiming the screen (teletype output).
void console_write_cell(int column, int row, ConsoleCell cell);
// Moves the rectangle's rows up by one and blanks its bottom row.
void console_scroll_up(int left, int top, int right, int bottom, uint8_t attribute);
const ConsoleCell* console_row_cells(int row);
// Counts every change of a cell, the cursor or its visibility.
uint32_t console_change_count();
// True once a program has written to the cells: from then on the terminal
// shows the cells, before that teletype output is plain text.
bool console_screen_claimed();
void console_ring_bell();
bool console_take_bell();
bool console_bell_waiting();

// Plain text output of one teletype character (headless, or a terminal
// before the screen is taken): CP437 in, UTF-8 out.
void console_text_out(uint8_t character);
bool console_started();
// True when standard output is not a terminal or headless was asked for
// (decided by console_start(), or by looking at standard output when it has
// not run).
bool console_headless();
// True while teletype output must also go out as text: headless, or no
// screen shown (yet, or any more).
bool console_teletype_as_text();
// Test seam: where plain text goes (standard output by default).
void console_set_text_output(FILE* stream);
