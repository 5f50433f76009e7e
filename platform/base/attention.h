#pragma once
// One flag that says "look at the keyboard and the signals": raised by the
// keyboard buffer when a key arrives and by the termination signals, so that
// a program can test a single atomic between the bytes it moves and make the
// keyboard and signal calls only when something may have come. Raising is
// safe in a signal handler.
//
// A consumer lowers the flag before it looks (attention_lower), so that
// whatever arrives while it looks raises it again; what it finds and leaves
// unserved it marks by raising the flag itself.
void attention_raise();
void attention_lower();
// One relaxed load.
bool attention_raised();
