#pragma once
// How the device models tell whatever runs the machine that something changed.
// The models are register logic only: they signal and never call up into the
// interrupt thread. The interrupt thread installs the receiver of these
// signals; until it does, they do nothing.

struct HardwareEvents {
  // A device's state changed in a way the runner must look at (a register
  // access by the program, room made in a FIFO, an IRQ line moved).
  void (*state_changed)();
  // The CPU interrupt flag was just set: pending interrupts may be taken.
  void (*interrupts_enabled)();
};

void hardware_events_install(const HardwareEvents* events);

void hardware_state_changed();
void hardware_interrupts_enabled();
