#pragma once
// The operator's keys and the orderly end of a run.

// Consumes the waiting key; Esc (or a termination request from a signal)
// ends the run through terminate_receiver().
void poll_operator_key();

// The orderly end: DTR dropped, port closed, closing statistics line, screen
// cleared with the closing text, exit status 0. The process exits through
// the termination exit, which tests may replace to observe the call; with a
// replaced exit the function returns and the caller must unwind quietly.
void terminate_receiver();

using TerminationExit = void (*)(int status);
void set_termination_exit(TerminationExit exit_function);  // nullptr: std::exit
