#pragma once
// SIGTERM, SIGHUP and SIGINT set a termination request and raise the attention
// flag (platform/base/attention.h); the programs honour the request
// where they look at the keyboard; a second signal while the first is being
// acted on only repeats the request. A program that has not called
// signals_install() ends at once, the terminal restored. signals_install() also ignores SIGPIPE: a
// write to a closed pipe fails instead of ending the program.
void signals_install();
bool termination_requested();
// SIGUSR1 asks for the run's statistics (installed by signals_install()):
// true once for each request, however many signals came since.
bool statistics_requested();
