#pragma once
// Talking to the service manager (systemd) that started the program, through
// the notify socket it names in $NOTIFY_SOCKET: readiness, status, watchdog
// and stopping. Without a service manager every call does nothing.
#include <cstdint>

// Sends one notification, for example "READY=1" or "STATUS=...". Returns
// false when there is no notify socket or the message could not be sent.
bool service_manager_notify(const char* state);

// The watchdog interval the service manager asks for, in microseconds ($WATCHDOG_USEC, meant for this process when $WATCHDOG_PID names it); 0 when it asks for none.
uint64_t service_manager_watchdog_usec();
