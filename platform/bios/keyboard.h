#pragma once
// The BIOS keyboard buffer of key words (scan code * 256 + character code),
// filled from the terminal by a reader thread (console_start()). A peek is a
// memory read, never a system call. Ctrl+C is the Ctrl-Break key: it raises
// vector 1Bh and leaves a key word of 0 in the buffer, as the BIOS does.
// Ctrl+J is Ctrl+Enter. Text typed in UTF-8 arrives as its code page 437
// character (scan code 0) where there is one. A full buffer (256 keys) drops
// further keys. Every key put in raises the attention flag (attention.h).
#include <cstdint>

#include "platform/bios/key_words.h"

// INT 16h function 01h: true and the waiting key word, or false.
bool bios_key_peek(uint16_t& key);
// INT 16h function 00h: waits for a key and takes it out of the buffer.
// While it waits the hook below runs every 100 ms at most.
uint16_t bios_key_read();
// What must happen while a program waits for a key (the console keeps the
// screen up to date and redraws a resized terminal); set by the console.
void bios_set_before_key_wait(void (*hook)());
// Puts a key word at the end of the buffer (terminal input, tests).
void bios_key_push(uint16_t key);
