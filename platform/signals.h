#pragma once
// SIGTERM, SIGHUP and SIGINT set a termination request; the programs honour it
// where they look at the keyboard.
void signals_install();
bool termination_requested();
