#pragma once
// The first 8259 as the devices and the interrupt thread see it. The program
// side (mask register at 0x21, commands and EOI at 0x20) is on the I/O bus.
//
// Request lines are level-sensitive: a line is up while any device on that
// IRQ drives its output, so an IRQ whose source is still pending after EOI
// interrupts again (which is what a shared line with several UARTs needs).
#include <cstdint>

// A device's interrupt output on irq went up or down.
void pic_line_up(uint8_t irq);
void pic_line_down(uint8_t irq);

uint8_t pic_requests();    // IRR: lines that are up
uint8_t pic_in_service();  // ISR
uint8_t pic_mask();        // IMR

// The IRQ the CPU would take now: a line that is up, unmasked, and of higher
// priority (lower number) than everything in service; -1 if none.
int pic_next_irq();
// Marks irq in service (the CPU has acknowledged it).
void pic_acknowledge(uint8_t irq);

// Power-on state: IRQ 0, 1, 2 and 6 unmasked, the serial IRQs masked, nothing
// in service. Device request lines are kept (they belong to the devices).
void pic_reset();

// Port handlers (io_bus falls back to these for ports 0x20 and 0x21).
uint8_t pic_port_read(uint16_t port);
void pic_port_write(uint16_t port, uint8_t value);
