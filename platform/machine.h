#pragma once
// Power for the virtual PC: maps the four standard UARTs on their host lines
// (QUARNEL_COM1..4, QUARNEL_UART) and starts the interrupt thread.
void pc_power_on();
void pc_power_off();
