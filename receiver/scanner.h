#pragma once
// The frame scanner: hunts header records in the ring, waits for body and
// footprint, checks the footprint against the header and hands the file to
// delivery, or abandons the header with a reason.
#include <cstdint>

#include "receiver/record.h"

constexpr int32_t ERROR_TEXT_SIZE = 101;

extern int16_t header_held;  // 0 hunting, 1 a header waits for its body
extern file_record current_header;
extern file_record current_footprint;
// Messages for the LAST ERROR MESSAGE line are built here.
extern char error_text[ERROR_TEXT_SIZE];

// One step: accepts at most one header and finishes at most one file. True
// if it did anything (consumed bytes, accepted or gave up a header).
bool frame_step();
// 1 when a "TOP" record was parsed into current_header and consumed.
int16_t hunt_header();
// Abandons the held header: error line, both logs, File Errors.
void jump_header(const char* reason);

// Back to hunting with nothing held (start of a run).
void scanner_reset();
