#pragma once
// The text cursor: a nested stack of saved states (position and visibility,
// with the console colours and window they belong with).

// Pushes the cursor's position and visibility; false when the stack is full.
bool cur_save();
// Pops the last saved state and puts the cursor back; false when none.
bool cur_restore();
void cur_hide();
// Shows the cursor at screen row 0-24, column 0-79.
void cur_show_at(int row, int column);
bool cur_visible();
