#pragma once
// The receiver's start-up, and the whole program: start-up, then the main
// loop (receiver/main_loop.h).
#include <cstdint>

// Loads and checks the settings, programs the port, draws the status screen
// and writes the run's first statistics line. A failure ends the program
// with exit status 1 (after its console message); with a replaced
// termination exit the function then returns false.
bool start_receiver();

// The whole program: the virtual PC, the console, the signals, start-up
// and the main loop. Returns the exit status where the run did not exit.
int run_receiver();

// The value of a decimal setting as the receiver reads it: optional sign,
// then digits up to the first non-digit; 0 without digits. Values beyond
// 16 bits saturate, so a huge number never wraps into a valid one.
int16_t setting_number(const char* text);
