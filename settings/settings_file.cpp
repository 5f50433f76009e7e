#include "settings/settings_file.h"

#include <cstring>

#include "platform/dos/dos_clock.h"
#include "platform/dos/dos_file.h"
#include "platform/console/teletype.h"

namespace {

constexpr uint32_t FAILURE_PAUSE_MS = 5000;

// The message stands at the cursor, without a line end, while the program
// waits for the operator to read it.
void report_failure(const char* failure) {
  for (const char* p = failure; *p != '\0'; ++p) bios_tty_put_char(static_cast<uint8_t>(*p));
  dos_pause_ms(FAILURE_PAUSE_MS);
}

}  // namespace

bool load_settings_file(const char* name, const char* failure, void* record, uint32_t size) {
  const int handle = dos_open(name);
  if (handle < 0) {
    report_failure(failure);
    return false;
  }
  // Read aside first: only the bytes the file really holds replace the
  // record's front, even if the read fails part way.
  char buffer[2048];
  if (size > sizeof buffer) size = sizeof buffer;
  const int32_t got = dos_read(handle, buffer, size);
  dos_close(handle);
  if (got > 0) std::memcpy(record, buffer, static_cast<size_t>(got));
  return true;
}

void create_settings_file(const char* name, const void* record, uint32_t size) {
  // Created only when no file of that name (in any letter case) exists, in
  // one step, so an existing file is never touched.
  const int handle = dos_create_new(name, DOS_MODE_NORMAL);
  if (handle < 0) return;
  const bool complete = dos_write(handle, record, size) == static_cast<int32_t>(size);
  dos_close(handle);
  // A short default file would be kept for ever (an existing file is never
  // rewritten); without it the next attempt starts over.
  if (!complete) dos_delete(name);
}

bool save_settings_file(const char* name, const char* failure, const void* record, uint32_t size) {
  const int handle = dos_open(name);
  if (handle < 0) {
    report_failure(failure);
    return false;
  }
  const bool complete = dos_write(handle, record, size) == static_cast<int32_t>(size);
  dos_commit(handle);
  dos_close(handle);
  return complete;
}
