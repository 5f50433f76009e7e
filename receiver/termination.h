#pragma once
// The operator's keys and the orderly end of a run.
#include <cstdint>

// The port that the ends of a run close; set by start-up before the first
// driver call. Before that (-1) the ends touch no port.
void set_operator_port(int16_t port);

// True when poll_operator_key() has something to act on: a keystroke, or a
// termination request from a signal. Takes the code-0 keystroke that
// Ctrl-Break leaves in the keyboard buffer out of the way, so that a later
// Esc is still read. Looks only when the attention flag is raised, so
// without a key or signal it costs one load.
bool operator_attention();

// Consumes the waiting key; Esc (or a termination request from a signal)
// ends the run through terminate_receiver().
void poll_operator_key();

// The orderly end: DTR dropped, port closed, closing statistics line, screen
// cleared with the closing text, exit status 0. The process exits through
// the termination exit, which tests may replace to observe the call; with a
// replaced exit the function returns and the caller must unwind quietly.
void terminate_receiver();

// A driver result at start-up: 0 for a success (0 or more). A failure prints
// the driver's message at the cursor, closes the port and exits with status
// 1; with a replaced exit it returns the failing code instead.
int16_t check_driver_result(int16_t result);

// Every end of the program goes here: the terminal is handed back and the
// virtual PC switched off before the process exits with `status` (or the
// replaced exit is called).
void exit_receiver(int status);

// True once the program has ended (exit_receiver() returns only with a
// replaced exit).
bool receiver_terminated();
// The status of that end.
int receiver_exit_status();

using TerminationExit = void (*)(int status);
void set_termination_exit(TerminationExit exit_function);  // nullptr: std::exit
