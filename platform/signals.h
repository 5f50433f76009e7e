#pragma once
// SIGTERM, SIGHUP and SIGINT set a termination request; the programs honour it
// where they look at the keyboard. A program that has not called
// signals_install() (or a second signal before the first was acted on) ends
// at once, the terminal restored.
void signals_install();
bool termination_requested();
