#pragma once
// The three port checks that begin most calls, and a scope with interrupts
// disabled. Internal to the driver.
#include <cstdint>

#include "platform/machine/interrupts.h"
#include "serial/com_driver.h"
#include "serial/com_tables.h"

// 0 for a port index below port_count, else COM_NO_SUCH_PORT.
inline int16_t check_known_port(int16_t port) {
  return static_cast<uint16_t>(port) < com_driver.port_count ? COM_OK : COM_NO_SUCH_PORT;
}

// 0 for a known port that is closed, else its failure code.
inline int16_t check_closed_port(int16_t port) {
  const int16_t known = check_known_port(port);
  if (known != COM_OK) return known;
  return com_ports[port].enabled ? COM_ALREADY_ENABLED : COM_OK;
}

// 0 for a known port that is open, else its failure code.
inline int16_t check_open_port(int16_t port) {
  const int16_t known = check_known_port(port);
  if (known != COM_OK) return known;
  return com_ports[port].enabled ? COM_OK : COM_NOT_ENABLED;
}

// Interrupts are disabled for the life of the scope and enabled at its end,
// on every way out.
struct InterruptsDisabled {
  InterruptsDisabled() { cpu_disable_interrupts(); }
  ~InterruptsDisabled() { cpu_enable_interrupts(); }
  InterruptsDisabled(const InterruptsDisabled&) = delete;
  InterruptsDisabled& operator=(const InterruptsDisabled&) = delete;
};
