// Quarnel, the satellite broadcast receiver. It takes no arguments: the
// settings files Comm.DAT and filedat.DAT in the current directory are its
// whole configuration.
#include "receiver/start_up.h"

int main() { return run_receiver(); }
