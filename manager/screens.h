#pragma once
// The four settings screens, each run from the main menu until F10 or Esc.
void comm_screen();
void file_types_screen();
void paths_screen();
void system_type_screen();
