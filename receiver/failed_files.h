#pragma once
// FERRORS.DAT: the list of files that were not received, one CR LF line per
// abandoned file, the same line as in the statistics file.

// Appends the line of current_header with the given reason.
void append_failed_file(const char* reason);
