/*
 * Maps a multi-port interrupt status register onto the I/O bus. Each read polls the interrupt
 * output of every attached UART into a mask, with bit i standing for uarts[i]. The result is
 * reported either as that mask, split over two ports, or as the index of the lowest set bit. The
 * board keeps only pointers to the UARTs, and writes to its ports are ignored.
 */
#include "tests/support/multiport_board.h"

#include <algorithm>

#include "platform/machine/io_bus.h"
#include "platform/machine/uart.h"

struct MultiportBoard {
  MultiportKind kind;
  Uart* uarts[MULTIPORT_MAX_UARTS];
  uint8_t count;
  IoDevice low;   // the status port
  IoDevice high;  // status port + 0x40 (bit mask kind)
};

namespace {

uint16_t pending_mask(const MultiportBoard& board) {
  uint16_t mask = 0;
  for (uint8_t i = 0; i < board.count; ++i) {
    if (uart_interrupt_output(board.uarts[i])) mask |= static_cast<uint16_t>(1u << i);
  }
  return mask;
}

uint8_t read_low(void* context, uint16_t) {
  const MultiportBoard& board = *static_cast<MultiportBoard*>(context);
  uint16_t mask = pending_mask(board);
  // In port-select mode, returns the lowest i whose bit is set; for example, mask 0x0C gives 2.
  // Returns 0xFF when no UART is asking for service.
  if (board.kind == MULTIPORT_BIT_MASK) return static_cast<uint8_t>(mask);
  for (uint8_t i = 0; i < board.count; ++i) {
    if (mask & (1u << i)) return i;
  }
  return 0xFF;
}

uint8_t read_high(void* context, uint16_t) {
  return static_cast<uint8_t>(pending_mask(*static_cast<MultiportBoard*>(context)) >> 8);
}

void ignore_write(void*, uint16_t, uint8_t) {}

}  // namespace

MultiportBoard* multiport_board_map(MultiportKind kind, uint16_t status_port, Uart* const* uarts, uint8_t count) {
  MultiportBoard* board = new MultiportBoard{};
  board->kind = kind;
  // Counts above MULTIPORT_MAX_UARTS are cut to 16, so every UART has a bit in the 16-bit mask.
  board->count = std::min(count, MULTIPORT_MAX_UARTS);
  std::copy_n(uarts, board->count, board->uarts);
  board->low = IoDevice{read_low, ignore_write, board, status_port};
  board->high = IoDevice{read_high, ignore_write, board, static_cast<uint16_t>(status_port + 0x40)};
  io_map(&board->low, 1);
  // Only the bit-mask kind answers at status_port + 0x40.
  if (kind == MULTIPORT_BIT_MASK) io_map(&board->high, 1);
  return board;
}

void multiport_board_unmap(MultiportBoard* board) {
  if (!board) return;
  io_unmap(&board->low, 1);
  io_unmap(&board->high, 1);
  delete board;
}
