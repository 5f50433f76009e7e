#pragma once
// Programs started beside the running one and not waited for. A program is
// started directly, never through a shell, with standard input from
// /dev/null, standard output and error those of the caller (except one on a
// terminal, which gets /dev/null: a full-screen display is drawn there),
// none of the caller's other descriptors, every signal at its default
// action and none blocked.
#include <sys/types.h>

#include <string>
#include <vector>

// Starts the program at the path arguments[0] with `arguments`. Its pid, or
// -1 with the system's reason in `reason` (a program that is missing or
// cannot be executed fails here, not later).
pid_t child_program_start(const std::vector<std::string>& arguments, std::string& reason);

// True once the child has ended, which reaps it; `how` is then empty for an
// exit status of 0, else "exit status N" or "signal N (description)". Never
// waits.
bool child_program_ended(pid_t pid, std::string& how);
