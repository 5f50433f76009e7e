#pragma once
// The curses display backend: the console's cells on a terminal with
// ncursesw, CP437 glyphs as their Unicode forms, the 16 PC colours (bright
// foregrounds as bold where the terminal has 8), only the rows put sent. A
// terminal smaller than 80 x 25 shows the top-left part that fits above a
// notice in its last row ("terminal is 80x24: 80x25 needed"), redrawn when
// the terminal is resized.
#include <string>

#include "platform/console/display.h"

// True when terminal type `type` (nullptr: $TERM) on `out_fd` can show the
// cells: a type curses knows, able to address the cursor, and a UTF-8
// character set for the glyphs. False, with the reason, when not.
bool renderer_usable(const char* type, int out_fd, std::string& error);
// Takes the terminal on `out_fd` / `in_fd` (not owned) as terminal type
// `type` (nullptr: $TERM). False, with the reason, when it cannot.
bool renderer_open(const char* type, int out_fd, int in_fd, std::string& error);
bool renderer_is_open();
// The terminal changed size since the last flush (which redraws it whole).
bool renderer_resize_waiting();
// The backend drawing on the terminal renderer_open() took.
const DisplayBackend& curses_display();
// Hands the terminal back (its modes as found, cursor shown, normal screen).
// A terminal without an alternate screen keeps showing the cells; the cursor
// is then left at the start of `park_row` (from 0), if it is on the screen.
void renderer_close(int park_row = -1);
// True when the terminal shows the cells on an alternate screen, which it
// leaves (and so hides them) when handed back.
bool renderer_uses_alternate_screen();
// The notice of a terminal too small for the cells, as last drawn; empty
// when the cells fit or nothing is open.
const std::string& renderer_size_notice();
// Colours the terminal shows: 0, 8 or 16.
int renderer_colours();
// What to write to the terminal, from a signal handler, to hand it back
// when renderer_close() cannot run.
const std::string& renderer_restore_sequence();
