#pragma once
// Power for the virtual PC: maps the four standard UARTs on their host lines
// (QUARNEL_COM1..4, QUARNEL_UART) and starts the interrupt thread.
//
// COM1 0x3F8 IRQ 4, COM2 0x2F8 IRQ 3, COM3 0x3E8 IRQ 4, COM4 0x2E8 IRQ 3.
// QUARNEL_COMn is a tty or pty path, tcp:HOST:PORT, rfc2217:HOST:PORT, replay:PATH
// or none (default /dev/ttyS0 .. /dev/ttyS3); QUARNEL_UART is 16550a, 16450 or 8250
// (default 16550a). A host line is opened when the program first touches its
// UART's ports, so only the port in use is opened and locked. A line that
// cannot be opened leaves the address empty (reads 0xFF) and is reported
// once on standard error: device, reason, and the variable to set.
// pc_power_off (also run at exit) stops the thread and gives every host line
// back: last modem outputs applied, termios restored, lock released.
#include <cstdint>

#include "platform/lines/host_line_events.h"

void pc_power_on();
void pc_power_off();

// The host line behind a standard COM address, for the service log: the COM
// number, the QUARNEL_COMn value (or the default device), its kind ("tty",
// "tcp", "rfc2217", "replay", "none") and the UART model. False for an
// address that is no standard COM.
struct PcComLine {
  int number;
  const char* line_setting;
  const char* kind;
  const char* uart_model;
};
bool pc_com_line(uint16_t base_address, PcComLine& line);
// The changes of the host line behind a standard COM address (opened, lost,
// reopened: host_line_events.h), oldest first, each once; false when none is
// waiting or the line was never opened.
bool pc_com_line_event(uint16_t base_address, HostLineEvent& event);
// Its state now; up for a line never opened.
HostLineStatus pc_com_line_status(uint16_t base_address);

// Back to the power-on state with nothing mapped and no thread: 8259 reset,
// vectors cleared, far heap emptied to its full size, host clock. For tests;
// devices a test mapped must have been unmapped first.
void pc_reset();
