#pragma once
// The receive ring: one 256 KB block into which the main loop moves the
// bytes of the serial driver's queue, so that whole files can wait for their
// footprint and be written straight out of it.
//
// The lap ends at ring_last, not at the end of the block: a chunk is always
// stored contiguously and the writer wraps to 0 after the chunk that reaches
// RING_WRAP_AT, so the block keeps room behind the lap for the longest chunk
// and for the straddle copy of a record that crosses the wrap point.
#include <cstdint>

constexpr int32_t RING_BYTES = 262144;
constexpr int32_t RING_WRAP_AT = 257989;
constexpr int32_t RX_CHUNK_MAX = 4096;
constexpr int32_t REWIND_BYTES = 4097;

extern uint8_t rx_ring[RING_BYTES];
extern int32_t ring_write;  // where the next received byte goes
extern int32_t ring_read;   // oldest byte not yet consumed
extern int32_t ring_last;   // last byte of the current lap
extern int32_t ring_fill;   // bytes from ring_read on not yet consumed

void ring_reset();

// Looks at the operator's keyboard between two bytes of a chunk, so that Esc
// during a long chunk is served at once; true when the run has ended and no
// further byte may be moved. The main loop supplies it (main_loop.h).
// The copy calls it only after a byte at which the attention flag
// (platform/base/attention.h) is raised: keys and termination signals raise
// it, so a byte without either costs one load.
using OperatorCheck = bool (*)();

// One receive step of the main loop: moves what waits (at most RX_CHUNK_MAX
// bytes, and never onto bytes not yet consumed) into the ring, shows the new
// write position and fill, and returns 1 when the scanner has work: bytes
// moved, or bytes held back in the driver's queue because the ring is full.
int16_t pump_receive(OperatorCheck check_operator);

// Moves bytes from the byte source into the ring at ring_write, in the
// blocks the source offers, and returns their count (a negative count from
// the source is returned unchanged). Calls check_operator after any byte at
// which the attention flag is raised, and stops when it returns true.
// Changes no index.
int32_t receive_chunk(OperatorCheck check_operator);

// While a header too long for the ring is held, the writer may run over
// unconsumed bytes (the scanner then skips the body and rewinds); at all
// other times bytes that do not fit stay in the driver's queue, where flow
// control holds the sender back.
void ring_allow_overrun(bool allowed);

// Bytes the writer can take now without overwriting unconsumed bytes; 0
// means the ring is full.
int32_t ring_room();

// Position k bytes after ring_read, wrapped at the end of the lap.
int32_t ring_position(int32_t k);
void ring_consume_one();
void ring_consume(int32_t k);

// The record that starts at `position`, as 57 consecutive bytes: when it
// runs past the end of the lap, the first bytes of the ring are copied
// behind ring_last first.
const uint8_t* ring_record_at(int32_t position);

// After a file that does not fit: hunt again through the last REWIND_BYTES
// bytes received. Near position 0 the step back goes around to the end of the
// lap, whose bytes are the newest of the previous lap.
void ring_rewind();
