#pragma once
// The receiver's main loop: after start-up, the run is these passes until it
// ends.

// One pass of the main loop: give up the time slice (not while the driver's
// queue still holds bytes the previous pass could not take), move received
// bytes into the ring, deliver every file that is complete in the ring,
// act on a waiting key. Never blocks.
void main_loop_pass();

// Scanner steps until one finds nothing more to do, so that every complete
// file is delivered in the pass that completed it, without waiting for a
// further byte. True if any step did something.
bool scan_ring();

// Passes until the run ends (with the real exit it never returns).
void run_main_loop();

// The ring's operator check: serves a waiting key or termination request;
// true when that ended the run. The real end never returns; only with a
// replaced termination exit does the copy loop see true and stop moving.
bool serve_operator_between_bytes();
