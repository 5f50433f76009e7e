#pragma once
// Stacked text windows with save-under: opening a window keeps the cells it
// covers and closing it puts them back, so closing shows again what lay
// under it. Window positions are screen rows 0-24 and columns 0-79; text
// positions inside a window count from its inside corner (0, 0), inside the
// border where it has one. Texts are CP437 bytes; the escape ESC 'F' colour
// inside a text changes the foreground colour of what follows and keeps the
// background.
#include <cstdint>

enum BorderStyle : uint8_t { BORDER_NONE, BORDER_SINGLE };
enum BorderLine : uint8_t { BORDER_TOP, BORDER_BOTTOM };

constexpr int16_t WINDOW_NONE = -1;
constexpr int WINDOW_LIMIT = 16;  // windows open at once

// Opens a window over the outer rectangle (top, left)-(bottom, right), draws
// its border and fills its inside. Returns its handle, or -1 when the
// rectangle is off the screen or too many windows are open.
int16_t win_open(int top, int left, int bottom, int right, BorderStyle border,
                 uint8_t border_attribute, uint8_t fill_attribute);

// The window that was opened last and is still open, or -1.
int16_t win_current();

// Writes text at (row, column) inside the current / the given window,
// clipped at the window's inside edges. False for a window that is not open.
bool win_print(int row, int column, uint8_t attribute, const char* text);
bool win_print_in(int16_t window, int row, int column, uint8_t attribute, const char* text);

// Writes text centred over the whole width of the given window's top or
// bottom border line (corners included, so a full-width text covers them).
// False for a window that is not open or has no border.
bool win_title(int16_t window, BorderLine line, uint8_t attribute, const char* text);

// Closes the current window and restores the cells under it. False when no
// window is open.
bool win_close();
void win_close_all();

// Writes text at an absolute screen position, outside any window (used on a
// window's border cells), clipped at the screen's edges.
void scr_print(int row, int column, uint8_t attribute, const char* text);

// Where window coordinates of the given window land on the screen; false for
// a window that is not open.
bool win_origin(int16_t window, int& row, int& column);
