#include "receiver/delivery.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/base/ascii_case.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "receiver/counters.h"
#include "receiver/failed_files.h"
#include "receiver/file_handoff.h"
#include "receiver/ring.h"
#include "receiver/run_log.h"
#include "receiver/scanner.h"
#include "receiver/service_log.h"
#include "receiver/status_file.h"
#include "receiver/status_screen.h"
#include "receiver/termination.h"
#include "receiver/text_parts.h"
#include "settings/settings_in_memory.h"

int16_t file_sequence = 0;

namespace {

constexpr int16_t SEQUENCE_LIMIT = 9999;
// A body is written to ".quarnel-NAME.tmp" beside its final name.
constexpr char TEMPORARY_PREFIX[] = ".quarnel-";
constexpr char TEMPORARY_SUFFIX[] = ".tmp";
constexpr char WRITE_FAILED_REASON[] = "write failed (disk full?), file not kept";

PieceWriter piece_writer = dos_write;

bool unsafe_in_name(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '\\' || c == '/' || c == ':';
}

void replace_unsafe(char* text) {
  for (; *text != '\0'; ++text)
    if (unsafe_in_name(static_cast<unsigned char>(*text))) *text = '_';
}

// A part of a name taken from the broadcast: never a separator, a drive, a
// control character, nor a name that means this or the parent directory.
void make_name_part_safe(char* part) {
  replace_unsafe(part);
  if (part[0] == '\0') {
    std::strcpy(part, "_");
    return;
  }
  if (std::strspn(part, ".") == std::strlen(part))
    for (char* c = part; *c != '\0'; ++c) *c = '_';
}

// Writes one run of the body in pieces of at most WRITE_PIECE bytes.
bool write_run(int handle, int32_t from, int32_t count) {
  while (count > 0) {
    const int32_t piece = count > WRITE_PIECE ? WRITE_PIECE : count;
    if (piece_writer(handle, rx_ring + from, static_cast<uint32_t>(piece)) != piece) return false;
    from += piece;
    count -= piece;
  }
  return true;
}

// The body lies from ring_read on, around the end of the lap if need be.
bool write_body(int handle) {
  const int32_t length = current_header.length;
  const int32_t first_run = ring_last - ring_read + 1;
  if (ring_read + length <= ring_last + 1) return write_run(handle, ring_read, length);
  return write_run(handle, ring_read, first_run) && write_run(handle, 0, length - first_run);
}

// Creates the hidden temporary beside `path`, or -1 where DOS could not have
// opened `path` for writing: a missing directory, an existing directory or
// read-only file of that name, a name that cannot be created; `error` then
// says why. A temporary left by an interrupted run is replaced; its name
// (longer than any stored name) can belong to no delivered file.
int open_temporary(const char* path, const char* temporary, int& error) {
  uint16_t attributes = 0;
  if (dos_get_attributes(path, attributes) &&
      (attributes & (DOS_ATTRIBUTE_DIRECTORY | DOS_MODE_READ_ONLY)) != 0) {
    error = (attributes & DOS_ATTRIBUTE_DIRECTORY) != 0 ? EISDIR : EACCES;
    return -1;
  }
  int handle = dos_create_new(temporary, DOS_MODE_NORMAL);
  error = dos_last_error();
  if (handle < 0 && dos_delete(temporary)) {
    handle = dos_create_new(temporary, DOS_MODE_NORMAL);
    error = dos_last_error();
  }
  return handle;
}

// The receiver's own settings, log and figures files, which a broadcast
// file of a type kept in their directory must never replace.
bool is_receiver_file(const char* path) {
  char statistics_path[PATH_SIZE];
  char failed_list_path[PATH_SIZE];
  log_file_path(statistics_path, comm_settings.stats_dir, STATISTICS_FILE);
  log_file_path(failed_list_path, comm_settings.failed_list_dir, FAILED_FILES_LIST);
  return dos_same_file_as_any(path, {statistics_path, failed_list_path, COMM_SETTINGS_FILE_NAME, FILE_TYPES_FILE_NAME,
                                     STATUS_FILE_NAME, STATUS_TEMPORARY_NAME});
}

void report_write_failure(const char* path, int error) {
  show_last_error_on_host(join_strings(error_text, ERROR_TEXT_SIZE, {"Error writing ", path}), path, error);
  service_log_file_aborted(current_header, WRITE_FAILED_REASON);
  write_run_log(LOG_FILE_ABORTED, WRITE_FAILED_REASON);
  append_failed_file(WRITE_FAILED_REASON);
  count_file_error();
}

}  // namespace

void set_piece_writer(PieceWriter writer) { piece_writer = writer != nullptr ? writer : dos_write; }

const FileTypeEntry* accepting_entry(const char* type) {
  for (const FileTypeEntry& entry : file_types.entry)
    // An empty type is a free slot, never a match.
    if (entry.file_type[0] != '\0' && equal_ignoring_case(entry.file_type, type)) return &entry;
  return nullptr;
}

void stored_file_name(char* name, const FileTypeEntry& entry, const file_record& header) {
  char part[FILE_NAME_SIZE];
  if (!equal_ignoring_case(entry.suffix, "XXX")) {
    if (file_sequence >= SEQUENCE_LIMIT) file_sequence = 0;
    char number[8];
    std::snprintf(number, sizeof number, "%04d", file_sequence % 10000);
    ++file_sequence;
    join_strings(part, FILE_NAME_SIZE, {header.type});
    make_name_part_safe(part);
    join_strings(name, FILE_NAME_SIZE, {part, number, ".", entry.suffix});
  } else if (equal_ignoring_case(header.variant, "ZIPB")) {
    // Characters 5 to 12 of the name; of a shorter name, what it has there.
    if (mid_part(part, header.name, 5, 8) == nullptr)
      join_strings(part, FILE_NAME_SIZE, {std::strlen(header.name) > 4 ? header.name + 4 : ""});
    make_name_part_safe(part);
    join_strings(name, FILE_NAME_SIZE, {part, ".end"});
  } else {
    // The last 12 characters; of a shorter name, all of it.
    if (right_part(part, header.name, 12) == nullptr) join_strings(part, FILE_NAME_SIZE, {header.name});
    make_name_part_safe(part);
    join_strings(name, FILE_NAME_SIZE, {part});
  }
  replace_unsafe(name);
}

void choose_destination(Destination& destination, const FileTypeEntry& entry, const file_record& header) {
  directory_prefix(destination.directory, PATH_SIZE, entry.path);
  stored_file_name(destination.name, entry, header);
  join_strings(destination.path, PATH_SIZE, {destination.directory, destination.name});
  destination.own_name[0] = '\0';
  // A name of the receiver's own files gets a '_' in front (and a word on
  // the error line once the file is in).
  if (is_receiver_file(destination.path)) {
    join_strings(destination.own_name, FILE_NAME_SIZE, {destination.name});
    join_strings(destination.name, FILE_NAME_SIZE, {"_", destination.own_name});
    join_strings(destination.path, PATH_SIZE, {destination.directory, destination.name});
  }
}

void deliver_file() {
  const FileTypeEntry* entry = accepting_entry(current_header.type);
  if (entry == nullptr) {
    show_last_error(join_strings(error_text, ERROR_TEXT_SIZE,
                                 {"Unknown/Unwanted file format (", current_header.type,
                                  "), Dumping file!"}));
    service_log_file_dumped_unaccepted(current_header);
    count_file_dumped();
    return;
  }

  Destination destination;
  choose_destination(destination, *entry, current_header);
  const char* directory = destination.directory;
  const char* name = destination.name;
  const char* path = destination.path;
  const char* own_name = destination.own_name;
  char temporary[PATH_SIZE];
  join_strings(temporary, PATH_SIZE, {directory, TEMPORARY_PREFIX, name, TEMPORARY_SUFFIX});

  int error = 0;
  const int handle = open_temporary(path, temporary, error);
  if (handle < 0) {
    show_last_error_on_host(join_strings(error_text, ERROR_TEXT_SIZE, {"Error opening ", path}), path, error);
    terminate_receiver();
    return;  // only when a test has replaced the exit
  }
  const bool written = write_body(handle) && dos_commit(handle);
  const bool closed = dos_close(handle);
  if (!written || !closed || !dos_replace(temporary, path)) {
    error = dos_last_error();  // before the clean-up can set another
    dos_delete(temporary);
    report_write_failure(path, error);
    return;
  }
  // Renamed, the file is delivered whole; a name not yet durable is worth a
  // warning in the service log, not a lost file.
  if (!dos_commit_directory_of(path)) {
    constexpr int32_t WARNING_SIZE = PATH_SIZE + 64;
    char warning[WARNING_SIZE];
    note_in_service_log(join_strings(warning, WARNING_SIZE,
                                     {"Warning: the directory entry of ", path, " is not yet safe on disk"}));
  }

  show_previous_file(name, current_header.type, current_header.length, directory);
  service_log_file_written(path, current_header);
  file_handoff(path, current_header);
  write_run_log(LOG_FILE_WRITTEN, " ");
  count_file_written();
  clear_incoming_file();
  clear_last_error();
  if (own_name[0] != '\0') {
    show_last_error(join_strings(error_text, ERROR_TEXT_SIZE,
                                 {"File name ", own_name, " is the receiver's own: stored as ", name}));
  }
}

int remove_stale_temporaries() {
  int removed = 0;
  for (const FileTypeEntry& entry : file_types.entry) {
    if (entry.file_type[0] == '\0') continue;
    char directory[PATH_SIZE];
    directory_prefix(directory, PATH_SIZE, entry.path);
    const int deleted = dos_delete_matching(directory, TEMPORARY_PREFIX, TEMPORARY_SUFFIX);
    if (deleted > 0) removed += deleted;
  }
  return removed;
}
