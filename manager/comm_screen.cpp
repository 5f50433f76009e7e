// The communications settings screen: port number, IRQ, baud rate and UART
// address, with a help box beside the form for the field being edited.
#include "manager/screens.h"
#include "manager/settings_screen.h"
#include "settings/settings_in_memory.h"
#include "textui/window.h"

#include <iterator>

namespace {

constexpr uint8_t BOX_DARK = 0x40;
constexpr uint8_t BOX_BRIGHT = 0x4C;
constexpr int BOX_COLUMN = 40;
constexpr int TEXT_COLUMN = 42;

struct HelpLine {
  int16_t row;
  uint8_t attribute;
  const char* text;
};

struct HelpBox {
  int16_t bottom_row;
  const HelpLine* lines;
  size_t count;
};

constexpr char TWENTY_BLANKS[] = "                    ";

constexpr HelpLine PORT_LINES[] = {
    {3, 0x4F, "Communications Port Setup"},
    {4, 0x4F, TWENTY_BLANKS},
    {5, 0x4E, "  Must be from 1 to 16 "},
};
constexpr HelpLine IRQ_LINES[] = {
    {3, 0x4F, "Communications IRQ Setup"},  {4, 0x4F, TWENTY_BLANKS},
    {5, 0x4E, "   Must be from 2 to 7 "},   {7, 0x4F, "  IRQ's 8 - 15 will be "},
    {8, 0x4F, " supported next release. "},
};
constexpr HelpLine BAUD_LINES[] = {
    {3, 0x4F, "Communication Baud Rate"},
    {4, 0x4F, TWENTY_BLANKS},
    {5, 0x4E, " 300, 1200, 2400, 4800"},
    // The default rate stands out in white within the yellow line.
    {6, 0x4E, "   9600,\x1B" "F\x0F 19200\x1B" "F\x0E, 38400,"},
    {7, 0x4E, "     57600, 115200"},
};
constexpr HelpLine ADDRESS_LINES[] = {
    {3, 0x4F, "Communication Port Address"}, {4, 0x47, "        (Ex. 3F8)         "},
    {6, 0x4A, "  Standard AT address's"},    {8, 0x4E, "Port    Reg.   IRQ  Vector"},
    {9, 0x4E, "COM1    3F8H    4     12"},   {10, 0x4E, "COM2    2F8H    3     11"},
    {11, 0x4E, "COM3    3E8H    4     12"},  {12, 0x4E, "COM4    2E8H    3     11"},
    {14, 0x4F, " Other combinations are"},   {15, 0x4F, "     also possible."},
};

constexpr HelpBox PORT_BOX{6, PORT_LINES, std::size(PORT_LINES)};
constexpr HelpBox IRQ_BOX{9, IRQ_LINES, std::size(IRQ_LINES)};
constexpr HelpBox BAUD_BOX{9, BAUD_LINES, std::size(BAUD_LINES)};
constexpr HelpBox ADDRESS_BOX{16, ADDRESS_LINES, std::size(ADDRESS_LINES)};

void draw_help_box(const HelpBox& box) {
  draw_side_box(box.bottom_row, BOX_DARK, BOX_BRIGHT);
  for (size_t i = 0; i < box.count; ++i)
    win_print(box.lines[i].row, TEXT_COLUMN, box.lines[i].attribute, box.lines[i].text);
}

void blank_rows(int last_row) {
  for (int row = 2; row <= last_row; ++row) win_print(row, BOX_COLUMN, BOX_DARK, "                              ");
}

void show_port_help() { draw_help_box(PORT_BOX); }
void show_irq_help() { draw_help_box(IRQ_BOX); }
void show_baud_help() { draw_help_box(BAUD_BOX); }
void show_address_help() { draw_help_box(ADDRESS_BOX); }
void blank_rows_2_to_8() { blank_rows(8); }
void blank_rows_2_to_9() { blank_rows(9); }
void blank_rows_2_to_16() { blank_rows(16); }

// Nothing typed here is checked: the receiver judges the values when it
// starts (port 1 to 16, a rate of its list, which also holds 600 though the
// help box leaves it out; the driver the IRQ and the address). The address
// keeps the case it is typed in, as the hexadecimal reading takes either.
// Each buffer holds its picture's width and the zero byte behind it.
static_assert(sizeof comm_settings.port_number >= 3 && sizeof comm_settings.irq >= 3 &&
              sizeof comm_settings.baud_rate >= 7 && sizeof comm_settings.port_address >= 4);

const FormField COMM_FIELDS[] = {
    {"Comm Port", 5, 2, 5, 18, comm_settings.port_number, "**", FIELD_UPPER_CASE, show_port_help,
     blank_rows_2_to_8, 1},
    {"Irq", 6, 2, 6, 18, comm_settings.irq, "**", FIELD_UPPER_CASE, show_irq_help, blank_rows_2_to_9, 2},
    {"Baud Rate", 7, 2, 7, 18, comm_settings.baud_rate, "******", FIELD_UPPER_CASE, show_baud_help,
     blank_rows_2_to_9, 3},
    {"Port Address: ", 8, 2, 8, 18, comm_settings.port_address, "***", FIELD_AS_TYPED, show_address_help,
     blank_rows_2_to_16, 4},
};

const FormDescription COMM_FORM{COMM_FIELDS, 4, 0x4E, 0x4F, 0x70, true};

const SettingsScreen COMM_SCREEN{COMM_FILE, 0x44, 0x4F, 0x40, 0x4C, 0x4F, nullptr, &COMM_FORM};

}  // namespace

void comm_screen() { run_settings_screen(COMM_SCREEN); }
