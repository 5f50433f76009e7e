#pragma once
// DOS date and time of day (INT 21h functions 2Ah and 2Ch), local time, and a
// pause in milliseconds. Tests replace the clock and the pause.
#include <cstdint>

struct DosDate {
  uint16_t year;   // full year, 1980..2099 on a real DOS
  uint8_t month;   // 1..12
  uint8_t day;     // 1..31
};

struct DosTime {
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
  uint8_t hundredths;
};

DosDate dos_get_date();
DosTime dos_get_time();
// Waits the given time (a busy wait on DOS; here the thread sleeps, and the
// interrupt thread goes on filling the receive queue meanwhile).
void dos_pause_ms(uint32_t milliseconds);

// Test seams: a fixed clock and a pause that records instead of sleeping.
// Passing nullptr restores the real one.
using DateSource = DosDate (*)();
using TimeSource = DosTime (*)();
using PauseSink = void (*)(uint32_t milliseconds);
void dos_set_clock_source(DateSource date, TimeSource time);
void dos_set_pause_sink(PauseSink pause);

// Called at the start of every pause, recorded or real: the console uses it
// to bring the terminal up to date so that a message shows while the program
// waits. nullptr removes it.
using PauseHook = void (*)();
void dos_set_before_pause(PauseHook hook);
