#pragma once
// A multi-port serial board: several UARTs on one IRQ and an interrupt status
// port that tells which of them is asking for service. Two kinds:
//  - port select: one byte at the status port, the number (0-7) of the
//    lowest-numbered UART whose interrupt is up; 0xFF when none is.
//  - bit mask: a 16-bit mask, bit n set while UART n's interrupt is up; the
//    low byte at the status port, the high byte at the status port + 0x40.
// The UARTs are mapped by the caller (on the same IRQ) and stay the caller's.
#include <cstdint>

struct Uart;

enum MultiportKind : uint8_t { MULTIPORT_PORT_SELECT = 1, MULTIPORT_BIT_MASK = 2 };
constexpr uint8_t MULTIPORT_MAX_UARTS = 16;

struct MultiportBoard;

MultiportBoard* multiport_board_map(MultiportKind kind, uint16_t status_port, Uart* const* uarts, uint8_t count);
void multiport_board_unmap(MultiportBoard* board);
