#pragma once
// Giving idle time back to a multitasking environment, and the paragraph-
// aligned block that becomes the serial driver's receive queue.
#include <cstdint>

// Once per main-loop pass: gives the processor up until bytes, a key or a
// signal arrive, or until wake_by_ns (host_now_ns clock), when the loop has
// something of its own to do. Types 1 (DOS), 2 (OS/2), 3 (DesqView) and 4
// (Windows/NT) name the environment's service; every other type, which
// made no call on DOS, sleeps the same way, keeping only its screen text.
void release_time_slice(int16_t system_type, int64_t wake_by_ns);

// A block of `bytes` from the far heap that starts on a paragraph boundary,
// as its segment number (offset 0); 0 when the far heap is exhausted. The
// block is never given back.
uint16_t alloc_paragraph_aligned(uint32_t bytes);
