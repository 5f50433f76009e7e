#pragma once
// Delivery of a confirmed file: its type decides whether it is wanted, its
// directory and its name; the body goes straight from the ring to disk.
//
// A file appears under its name only whole: the body is written to a hidden
// temporary file in the destination directory, made durable and then
// renamed over the name. A write that fails or stops short (disk full)
// leaves no file and is reported as an aborted file. A name that is one of
// the receiver's own files (its settings, its logs, its published figures)
// gets a '_' in front.
#include <cstdint>

#include "receiver/record.h"
#include "receiver/run_log.h"
#include "settings/settings.h"

constexpr int32_t WRITE_PIECE = 10000;
constexpr int32_t FILE_NAME_SIZE = 32;

// Number of the next numbered file name; 0 at every start of the program.
extern int16_t file_sequence;

void deliver_file();

// Deletes the temporary files that a run ended in the middle of a delivery
// (killed, power lost) left in the accepted types' directories; only names
// of the temporaries' own pattern. Returns how many there were.
int remove_stale_temporaries();

// The name under which a file of `header` is stored by `entry`'s rule
// (numbered names take and advance file_sequence). Characters taken from
// the broadcast never name another directory: separators, drive colons and
// control characters become '_', and a name part that is empty or only dots
// becomes underscores.
void stored_file_name(char* name, const FileTypeEntry& entry, const file_record& header);

// Where a file of `header` accepted by `entry` goes: the entry's directory,
// the stored name (with '_' in front when it is one of the receiver's own
// files, whose name is then in own_name, else own_name is empty) and the
// DOS path of the two. Numbered names take and advance file_sequence.
struct Destination {
  char directory[PATH_SIZE];
  char name[FILE_NAME_SIZE];
  char path[PATH_SIZE];
  char own_name[FILE_NAME_SIZE];
};
void choose_destination(Destination& destination, const FileTypeEntry& entry, const file_record& header);

// The entry that accepts files of this type (letters a-z compared without
// regard to case), or nullptr.
const FileTypeEntry* accepting_entry(const char* type);

// Test seam: the call that writes one piece (dos_write by default).
using PieceWriter = int32_t (*)(int handle, const void* bytes, uint32_t count);
void set_piece_writer(PieceWriter writer);  // nullptr: dos_write
