#pragma once
// UART registers as offsets from the base address, and the bits the driver uses.
#include <cstdint>

constexpr uint16_t UART_RBR = 0;  // receive buffer / transmit holding / divisor low
constexpr uint16_t UART_THR = 0;
constexpr uint16_t UART_DLL = 0;
constexpr uint16_t UART_IER = 1;  // interrupt enable / divisor high
constexpr uint16_t UART_DLM = 1;
constexpr uint16_t UART_IIR = 2;  // interrupt identification (read)
constexpr uint16_t UART_FCR = 2;  // FIFO control (write)
constexpr uint16_t UART_LCR = 3;
constexpr uint16_t UART_MCR = 4;
constexpr uint16_t UART_LSR = 5;
constexpr uint16_t UART_MSR = 6;
constexpr uint16_t UART_REGISTER_COUNT = 8;

constexpr uint8_t IER_RX_DATA = 0x01;

constexpr uint8_t IIR_FIFO_ACTIVE = 0xC0;

constexpr uint8_t LCR_BREAK = 0x40;
constexpr uint8_t LCR_DIVISOR_LATCH = 0x80;

constexpr uint8_t MCR_DTR = 0x01;
constexpr uint8_t MCR_RTS = 0x02;
constexpr uint8_t MCR_OUT2 = 0x08;
constexpr uint8_t MCR_LOOP_BACK = 0x10;

constexpr uint8_t LSR_DATA_READY = 0x01;
constexpr uint8_t LSR_ERROR_BITS = 0x1E;  // overrun, parity, framing, break
constexpr uint8_t LSR_BREAK = 0x10;
constexpr uint8_t LSR_THR_EMPTY = 0x20;

constexpr uint8_t MSR_CTS = 0x10;
constexpr uint8_t MSR_DSR = 0x20;
constexpr uint8_t MSR_RI = 0x40;
constexpr uint8_t MSR_DCD = 0x80;
