#pragma once
// The kinds of host line built in, in the order their prefixes are tried:
// the last one (a tty path) takes any setting.
#include "platform/lines/host_line_backend.h"

extern const HostLineBackend TCP_LINE;
extern const HostLineBackend RFC2217_LINE;
extern const HostLineBackend REPLAY_LINE;
extern const HostLineBackend TTY_LINE;

inline const HostLineBackend* const HOST_LINE_KINDS[] = {&TCP_LINE, &RFC2217_LINE, &REPLAY_LINE, &TTY_LINE};
