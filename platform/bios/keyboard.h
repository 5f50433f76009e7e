#pragma once
// The BIOS keyboard buffer of key words (scan code * 256 + character code),
// filled from the terminal by a reader thread (console_start()). A peek is a
// memory read, never a system call. Ctrl+C is the Ctrl-Break key: it raises
// vector 1Bh and leaves a key word of 0 in the buffer, as the BIOS does.
// Ctrl+J is Ctrl+Enter. Text typed in UTF-8 arrives as its code page 437
// character (scan code 0) where there is one. A full buffer (256 keys) drops
// further keys.
#include <cstdint>

constexpr uint16_t KEY_ESC = 0x011B;
constexpr uint16_t KEY_ENTER = 0x1C0D;
constexpr uint16_t KEY_CTRL_ENTER = 0x1C0A;
constexpr uint16_t KEY_TAB = 0x0F09;
constexpr uint16_t KEY_SHIFT_TAB = 0x0F00;
constexpr uint16_t KEY_F10 = 0x4400;
constexpr uint16_t KEY_UP = 0x4800;
constexpr uint16_t KEY_DOWN = 0x5000;
constexpr uint16_t KEY_LEFT = 0x4B00;
constexpr uint16_t KEY_RIGHT = 0x4D00;
constexpr uint16_t KEY_HOME = 0x4700;
constexpr uint16_t KEY_END = 0x4F00;
constexpr uint16_t KEY_CTRL_HOME = 0x7700;
constexpr uint16_t KEY_CTRL_END = 0x7500;
constexpr uint16_t KEY_BACKSPACE = 0x0E08;
constexpr uint16_t KEY_DELETE = 0x5300;
constexpr uint16_t KEY_INSERT = 0x5200;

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
