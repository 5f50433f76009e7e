#pragma once
// The console's cells as plain terminal text, for printing the last screen on
// the normal screen after the program has handed the terminal back.
#include <cstdint>
#include <string>

// Terminal (ANSI, curses) colour number of a PC colour number 0-7: the PC
// has blue in bit 0 and red in bit 2, a terminal the other way round.
constexpr int ansi_colour(int pc) { return (pc & 1) << 2 | (pc & 2) | (pc & 4) >> 2; }

// Rows from the top down to the last one that shows anything, each without
// its invisible end, in UTF-8, with colours as SGR sequences for a terminal
// of `colours` colours (0: none; 8: bright foregrounds as bold; 16). Light
// grey on black and black backgrounds use the terminal's own colours, so the
// text reads on a light terminal too.
std::string console_screen_text(int colours);
// The last row (from 1) with anything to see; 0 for an empty screen.
int console_last_shown_row();
