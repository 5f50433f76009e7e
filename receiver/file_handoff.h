#pragma once
// Handing delivered files on (to rsync, an object store, a message queue):
// when $QUARNEL_ON_FILE names a program, it is started after each delivered
// file with five arguments, the file's host path, type, code, broadcast name
// and length (texts without their padding blanks, in UTF-8; see
// child_program.h for how it is started).
// The main loop never waits for it: each pass reaps the programs that have
// ended. A program that cannot be started, or that ends with a status other
// than 0 or by a signal, is a warning in the service log naming the file.
// At most 16 run at once: a file beyond that is not handed on (a warning).
#include "receiver/record.h"

// Reads $QUARNEL_ON_FILE and names the program in the service log.
void file_handoff_start();
void file_handoff(const char* dos_path, const file_record& header);
// Once a main-loop pass.
void file_handoff_reap();
