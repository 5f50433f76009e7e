/*
 * Draws and updates the receiver's text-mode status screen through the console calls.
 * draw_status_screen lays down the banner, the start stamps, the frame, the headings, the labels
 * and the three counters. The show_ functions then overwrite single fields at fixed columns and
 * rows, and some blank a field's old extent first. The error line's text is also kept in
 * shown_error, so that termination can still get it through last_error_text after the screen is
 * cleared.
 */
#include "receiver/status_screen.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console/console.h"
#include "serial/com_driver.h"
#include "settings/product.h"
#include "receiver/counters.h"
#include "receiver/service_log.h"
#include "receiver/stamps.h"

namespace {

// Row 25: the program name in columns 2-8, the version in 33-47 and the
// release date in 64-78, blanks between.
constexpr char BANNER[] =
    "Quarnel                        Version v1.042b                   May 22, 1995";

// 77 characters starting at column 2 end at column 78, inside the 80-column screen.
static_assert(sizeof BANNER - 1 == 77);

// One row of the frame from column 2 to 79 in CP437 glyphs: an end glyph,
// 76 fill glyphs, an end glyph.
struct FrameRow {
  char left;
  char fill;
  char right;
};
constexpr FrameRow FRAME_TOP = {'\xD5', '\xCD', '\xB8'};        // double line, top corners
constexpr FrameRow FRAME_SIDES = {'\xB3', ' ', '\xB3'};
constexpr FrameRow FRAME_SEPARATOR = {'\xC3', '\xC4', '\xB4'};  // single line, tees
constexpr FrameRow FRAME_BOTTOM = {'\xD4', '\xCD', '\xBE'};     // double line, bottom corners
// Two end glyphs plus 76 fill glyphs cover the 78 columns from 2 to 79.
constexpr int FRAME_INSIDE = 76;

constexpr int FRAME_FIRST_SIDE_ROW = 3;
constexpr int FRAME_LAST_SIDE_ROW = 23;
// These rows are drawn after the side rows and overwrite them with the tee line.
constexpr int SEPARATOR_ROWS[] = {8, 15, 19};

struct ScreenText {
  int column;
  int row;
  const char* text;
};

constexpr ScreenText HEADINGS[] = {
    {4, 3, "INCOMING FILE INFORMATION "},
    {4, 9, "PREVIOUS FILE INFORMATION "},
    {4, 16, "LAST ERROR MESSAGE"},
    {4, 20, "SYSTEM INFORMATION"},
};

constexpr ScreenText LABELS[] = {
    {4, 5, "File name   : "},  {4, 6, "File type   :"},  {4, 7, "File size   :"},
    {4, 11, "File name   :"},  {4, 12, "File type   :"}, {4, 13, "File size   :"},
    {4, 14, "Placed in   :"},  {53, 3, "Files Written:"}, {55, 4, "File Errors:"},
    {54, 5, "Files Dumped:"},  {55, 6, "Buffer size:"},  {54, 7, "Current size:"},
};

struct CounterPlace {
  int row;
  uint8_t colour;
};

// Indexed by EventCounter.
constexpr CounterPlace COUNTER_PLACES[] = {
    {3, LIGHTGREEN},  // files written
    {4, LIGHTRED},    // file errors
    {5, LIGHTRED},    // files dumped
};
// Counter and buffer values all start in this column and are printed six digits wide.
constexpr int VALUE_COLUMN = 71;

constexpr int FILE_VALUE_COLUMN = 18;
constexpr int ERROR_COLUMN = 4;
constexpr int ERROR_ROW = 18;
constexpr int ERROR_WIDTH = 60;

// Labels of the system types 1 to 4.
constexpr const char* SYSTEM_TYPE_LABELS[] = {"(DOS)", "(OS/2 (Warp)", "(DesqView)",
                                              "(Windows/NT)"};

// What the error line shows, kept so that the end of a run can repeat it.
char shown_error[160];

constexpr char CHECKED_YES[] = "Yes (\xFB) No ( )";
constexpr char CHECKED_NO[] = "Yes ( ) No (\xFB)";

void write_at(int column, int row, uint8_t colour, const char* text) {
  con_gotoxy(column, row);
  con_textcolor(colour);
  con_puts(text);
}

void write_frame_row(int row, const FrameRow& glyphs) {
  char text[FRAME_INSIDE + 3];
  text[0] = glyphs.left;
  for (int i = 1; i <= FRAME_INSIDE; ++i) text[i] = glyphs.fill;
  text[FRAME_INSIDE + 1] = glyphs.right;
  text[FRAME_INSIDE + 2] = '\0';
  write_at(2, row, WHITE, text);
}

// Blanks take the colour already set; only their extent matters.
void blank_at(int column, int row, int count) {
  // Example: a count of 60 starts at index 20 and prints the last 60 of the 80 blanks; count must
  // lie between 0 and CONSOLE_COLUMNS.
  static constexpr char BLANKS[] =
      "                                                                                ";
  static_assert(sizeof BLANKS - 1 == CONSOLE_COLUMNS);
  con_gotoxy(column, row);
  con_puts(&BLANKS[CONSOLE_COLUMNS - count]);
}

void show_error_on_screen(const char* text) {
  // The colour is set before the blanking because blank_at uses whatever colour is current.
  con_textcolor(LIGHTRED);
  blank_at(ERROR_COLUMN, ERROR_ROW, ERROR_WIDTH);
  write_at(ERROR_COLUMN, ERROR_ROW, LIGHTRED, text);
  // The copy is cut at 159 characters and is always terminated.
  std::snprintf(shown_error, sizeof shown_error, "%s", text);
}

}  // namespace

void draw_status_screen() {
  con_textbackground(BLUE);
  // The background is set before the clear so that the whole screen takes it.
  con_clrscr();

  write_at(2, 25, LIGHTGREEN, BANNER);
  write_at(2, 1, YELLOW, MAKERS_NOTICE);

  // The stamps are kept in the shared time_stamp and date_stamp buffers as well as shown here.
  make_time_stamp(time_stamp, sizeof time_stamp, ':');
  make_date_stamp(date_stamp, sizeof date_stamp, '/');
  con_gotoxy(49, 1);
  con_textcolor(YELLOW);
  con_printf("Started @ %s on %s", time_stamp, date_stamp);

  write_frame_row(2, FRAME_TOP);
  for (int row = FRAME_FIRST_SIDE_ROW; row <= FRAME_LAST_SIDE_ROW; ++row) {
    write_frame_row(row, FRAME_SIDES);
  }
  write_frame_row(24, FRAME_BOTTOM);
  for (int row : SEPARATOR_ROWS) write_frame_row(row, FRAME_SEPARATOR);

  // Headings are written after the frame because rows 3, 9, 16 and 20 also carry frame glyphs, and
  // the text must overwrite them.
  for (const ScreenText& heading : HEADINGS) {
    write_at(heading.column, heading.row, YELLOW, heading.text);
  }
  for (const ScreenText& label : LABELS) write_at(label.column, label.row, WHITE, label.text);

  show_counter(COUNTER_FILES_WRITTEN, files_written);
  show_counter(COUNTER_FILE_ERRORS, file_errors);
  show_counter(COUNTER_FILES_DUMPED, files_dumped);
}

void show_system_information(int16_t system_type, int16_t port) {
  // A type outside 1 to 4 leaves the field empty.
  if (system_type >= 1 && system_type <= 4) {
    write_at(23, 20, LIGHTGRAY, SYSTEM_TYPE_LABELS[system_type - 1]);
  }

  const int16_t flow = com_flow_control(port, 18);
  con_gotoxy(4, 22);
  con_textcolor(LIGHTGRAY);
  // A non-zero answer from the driver marks Yes; zero marks No.
  con_puts(flow != 0 ? "Flow Control: Yes (\xFB) No ( )" : "Flow Control: Yes ( ) No (\xFB)");

  write_at(4, 23, LIGHTGRAY, "16550 Uart  : ");
  const int16_t fifo = com_set_fifo(port, 3);
  con_textcolor(LIGHTGRAY);
  con_puts(fifo != 0 ? CHECKED_YES : CHECKED_NO);
}

void show_buffer_state(int32_t ring_write, int32_t ring_fill) {
  con_gotoxy(VALUE_COLUMN, 6);
  con_textcolor(LIGHTGREEN);
  // %06ld pads to six digits: a write position of 4096 shows as 004096.
  con_printf("%06ld", static_cast<long>(ring_write));
  con_gotoxy(VALUE_COLUMN, 7);
  con_textcolor(YELLOW);
  con_printf("%06ld", static_cast<long>(ring_fill));
}

void show_incoming_file(const char* name, const char* type, int32_t length) {
  write_at(FILE_VALUE_COLUMN, 5, LIGHTGREEN, name);
  write_at(FILE_VALUE_COLUMN, 6, LIGHTGREEN, type);
  con_gotoxy(FILE_VALUE_COLUMN, 7);
  con_textcolor(LIGHTGREEN);
  con_printf("%ld", static_cast<long>(length));
}

void clear_incoming_file() {
  for (int row = 5; row <= 7; ++row) blank_at(FILE_VALUE_COLUMN, row, 22);
}

void show_previous_file(const char* stored_name, const char* type, int32_t length,
                        const char* directory) {
  con_textcolor(LIGHTRED);
  // Each field is blanked to a fixed width before the new value goes in, so a shorter value leaves
  // no tail of the old one.
  blank_at(FILE_VALUE_COLUMN, 11, 15);
  blank_at(FILE_VALUE_COLUMN, 12, 15);
  blank_at(FILE_VALUE_COLUMN, 13, 7);
  blank_at(FILE_VALUE_COLUMN, 14, 51);
  write_at(FILE_VALUE_COLUMN, 11, LIGHTRED, stored_name);
  write_at(FILE_VALUE_COLUMN, 12, LIGHTRED, type);
  con_gotoxy(FILE_VALUE_COLUMN, 13);
  con_textcolor(LIGHTRED);
  con_printf("%ld", static_cast<long>(length));
  write_at(FILE_VALUE_COLUMN, 14, LIGHTRED, directory);
}

void show_counter(EventCounter counter, int32_t value) {
  // The counter indexes COUNTER_PLACES directly, so the enum order must match the order of that
  // table.
  const CounterPlace& place = COUNTER_PLACES[counter];
  con_gotoxy(VALUE_COLUMN, place.row);
  con_textcolor(place.colour);
  con_printf("%06ld", static_cast<long>(value));
}

void show_last_error(const char* text) {
  show_error_on_screen(text);
  service_log(SERVICE_WARNING, "%s", text);
}

void show_last_error_on_host(const char* text, const char* dos_path, int error) {
  show_error_on_screen(text);
  service_log_host_error(text, dos_path, error);
}

void note_in_service_log(const char* text) { service_log(SERVICE_WARNING, "%s", text); }

void clear_last_error() {
  // The blanks take the colour already set. Emptying shown_error makes last_error_text return an
  // empty string, which termination treats as no problem to show.
  blank_at(ERROR_COLUMN, ERROR_ROW, ERROR_WIDTH);
  shown_error[0] = '\0';
}

const char* last_error_text() { return shown_error; }

std::string program_version() {
  // Takes the word after "Version " in BANNER up to the next blank, which gives v1.042b; BANNER
  // must keep that word.
  const char* at = std::strstr(BANNER, "Version ") + 8;
  return std::string(at, std::strcspn(at, " "));
}
