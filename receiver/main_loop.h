#pragma once
// The receiver's main loop: after start-up, the run is these passes until it
// ends.

// One pass of the main loop: give up the time slice, move received bytes
// into the ring, run one scanner step if bytes came, act on a waiting key.
// Never blocks.
void main_loop_pass();

// Passes until the run ends (with the real exit it never returns).
void run_main_loop();

// The ring's operator check: serves a waiting key or termination request;
// true when that ended the run. The real end never returns; only with a
// replaced termination exit does the copy loop see true and stop moving.
bool serve_operator_between_bytes();
