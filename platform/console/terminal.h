#pragma once
// The console's hold on the process's terminal: modes, restoring, and the
// signals that must not leave it broken. Internal to platform/.
// Installs the handlers that restore the terminal on a fatal signal and, while
// the program does not poll for termination, on SIGTERM, SIGHUP and SIGINT.
void terminal_protect();
// Async-signal-safe: puts the terminal back as it was found (modes, cursor,
// colours, normal screen). Does nothing when it was never changed.
void terminal_restore_from_signal();
