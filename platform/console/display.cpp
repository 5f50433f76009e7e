/*
 * Keeps a copy of the rows, caret position and caret visibility last sent to the open backend,
 * with the console's change count at that time, so display_update sends only what differs. After
 * display_open, the first update clears the backend and sends every row, the caret and its
 * visibility.
 */
#include "platform/console/display.h"

#include <cstring>

#include "platform/console/console_screen.h"
#include "platform/console/headless.h"

namespace {

const DisplayBackend* backend = nullptr;
bool everything = true;
// An unchanged count skips the row comparison, yet the backend is still flushed, carrying any
// bell.
uint32_t sent_changes = 0;
ConsoleCell sent[CONSOLE_ROWS][CONSOLE_COLUMNS];
int sent_column = 0;
int sent_row = 0;
bool sent_shown = false;

}  // namespace

void display_open(const DisplayBackend& opened) {
  backend = &opened;
  everything = true;
}

void display_close() { backend = nullptr; }

void display_update() {
  if (backend == nullptr) return;
  const bool bell = console_take_bell();
  if (everything || console_change_count() != sent_changes) {
    if (everything) backend->clear();
    sent_changes = console_change_count();
    for (int row = 1; row <= CONSOLE_ROWS; ++row) {
      const ConsoleCell* cells = console_row_cells(row);
      if (!everything && std::memcmp(cells, sent[row - 1], sizeof sent[row - 1]) == 0) continue;
      backend->put_cells(row, cells);
      std::memcpy(sent[row - 1], cells, sizeof sent[row - 1]);
    }
    const int column = console_cursor_column();
    const int row = console_cursor_row();
    if (everything || column != sent_column || row != sent_row) backend->place_caret(column, row);
    if (everything || console_cursor_shown() != sent_shown) backend->show_caret(console_cursor_shown());
    sent_column = column;
    sent_row = row;
    sent_shown = console_cursor_shown();
    everything = false;
  }
  backend->flush(bell);
}

void console_service_line(ServicePriority priority, const char* line) {
  if (backend != nullptr) {
    backend->service_line(priority, line);
  } else if (!console_started() && console_headless()) {
    headless_display().service_line(priority, line);
  }
}
