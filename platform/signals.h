#pragma once
// SIGTERM, SIGHUP and SIGINT set a termination request; the programs honour it
// where they look at the keyboard. A program that has not called
// signals_install() (or a second signal before the first was acted on) ends
// at once, the terminal restored. signals_install() also ignores SIGPIPE: a
// write to a closed pipe fails instead of ending the program.
void signals_install();
bool termination_requested();
