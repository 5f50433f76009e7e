#pragma once
// A host line whose far end is the test: bytes the test sends wait in memory
// until the UART takes them (while RTS is high, as far as its FIFO has room),
// and what the UART transmits is kept for the test to take. Usable from any
// thread.
#include <cstddef>
#include <cstdint>

struct HostLine;
struct MemoryLine;

// The line to attach to a UART, and its far end for the calls below.
HostLine* memory_line_create(MemoryLine** far_end);

void memory_line_send(MemoryLine* far_end, const void* bytes, size_t count);
// Bytes sent and not yet taken by the UART.
size_t memory_line_unsent(MemoryLine* far_end);
// Takes up to max bytes that the UART transmitted.
size_t memory_line_take_received(MemoryLine* far_end, uint8_t* out, size_t max);
