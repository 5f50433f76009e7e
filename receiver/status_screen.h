#pragma once
// The receiver's full-screen status display: drawn once at start-up, then
// updated one field at a time as events happen.
#include <cstdint>
#include <string>

enum EventCounter : uint8_t { COUNTER_FILES_WRITTEN, COUNTER_FILE_ERRORS, COUNTER_FILES_DUMPED };

void draw_status_screen();
// Not only shows: it is the call that switches RTS/CTS flow control (18
// ticks) and the 16550 FIFO on, because what the SYSTEM INFORMATION lines
// show is exactly the driver's answer to those two requests. Start-up calls
// it once, after the modem lines are set.
void show_system_information(int16_t system_type, int16_t port);
void show_buffer_state(int32_t ring_write, int32_t ring_fill);
void show_incoming_file(const char* name, const char* type, int32_t length);
void clear_incoming_file();
void show_previous_file(const char* stored_name, const char* type, int32_t length,
                        const char* directory);
void show_counter(EventCounter counter, int32_t value);
void show_last_error(const char* text);
// The same text on the screen; the service log adds the host path of
// dos_path and the system's reason (errno, none when 0), which the screen's
// text leaves the operator guessing.
void show_last_error_on_host(const char* text, const char* dos_path, int error);
void clear_last_error();
// A line for the service log alone (headless); the screen does not change.
void note_in_service_log(const char* text);
// The text on the LAST ERROR MESSAGE line ("" when it is clear).
const char* last_error_text();
// The version the banner shows ("v1.042b").
std::string program_version();
