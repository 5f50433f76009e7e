#pragma once
// `Quarnel --status`: the figures that the receiver running in the current
// directory last published, printed on standard output (status 0); when no
// receiver publishes there (no file, its process has ended, or the file is
// older than STATUS_STALE_SECONDS) a message on standard error and status 1.
int print_receiver_status();
