#pragma once
// The key sequences the terminal description names, handed to the key
// decoder for terminals whose keys differ from the common forms. Needs the
// terminal that curses has set up (renderer_open()).

void key_sequences_load_from_terminfo();
