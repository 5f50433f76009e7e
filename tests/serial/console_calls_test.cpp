// The driver's console calls and its messages on the teletype.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/bios/bios_clock.h"
#include "platform/console/console.h"
#include "platform/bios/keyboard.h"
#include "serial/com_driver.h"

namespace {

// Empties the keyboard queue so that each key test starts with no key waiting.
void drain_keyboard() {
  uint16_t key;
  while (bios_key_peek(key)) bios_key_read();
}

// Columns are 1-based, so index 0 of the result is column 1 and index 4 is column 5.
std::string screen_row(int row) {
  std::string text;
  for (int column = 1; column <= CONSOLE_COLUMNS; ++column) text += static_cast<char>(con_cell(column, row).character);
  return text;
}

// text must be no longer than CONSOLE_COLUMNS.
std::string padded(const std::string& text) { return text + std::string(CONSOLE_COLUMNS - text.size(), ' '); }

struct MessageCase {
  int16_t code;
  const char* message;
};

// Codes -1 to -18 have their own messages. Zero and positive codes read "No error.", and any other
// negative code, down to -32768, reads "No such error code.".
constexpr MessageCase MESSAGE_CASES[] = {
    {-19, "No such error code."},
    {-1, "Timeout waiting for I/O."},
    {-2, "Port not enabled."},
    {-3, "No buffer available."},
    {-4, "No such port."},
    {-5, "Expecting 'S', 'C', or 'R' as 2nd argument."},
    {-6, "Expecting 'A', 'C', or 'D' as 2nd argument."},
    {-7, "Bad parity code."},
    {-8, "Bad stop bits code."},
    {-9, "Bad wordlength code."},
    {-10, "Bad buffer size code."},
    {-11, "Bad baud rate code."},
    {-12, "LOOP_BACK test fails."},
    {-13, "UART undefined."},
    {-14, "Bad or missing UART."},
    {-15, "Port already enabled."},
    {-16, "ISR already in use"},
    {-17, "No such IRQ"},
    {-18, "ISR limit exceeded"},
    {0, "No error."},
    {5, "No error."},
    {-32768, "No such error code."},
};

TEST(ComPrintError, WritesTheMessageAndItsLineEndThroughTheTeletype) {
  for (const MessageCase& c : MESSAGE_CASES) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(std::string(com_error_message(c.code)), std::string(c.message) + "\r\n");

    console_reset();
    con_gotoxy(5, 3);
    // A row of x marks shows where the printed message stops.
    con_puts("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
    con_gotoxy(5, 3);
    EXPECT_EQ(com_print_error(c.code), 0);
    // The message overwrites the row from the cursor on; CR LF then puts the
    // cursor at the start of the next row.
    const std::string row = screen_row(3);
    EXPECT_EQ(row.substr(4, std::strlen(c.message)), c.message);
    // The cell after the message still holds x: CR and LF move the cursor without writing any
    // cell.
    EXPECT_EQ(row[4 + std::strlen(c.message)], 'x');
    EXPECT_EQ(con_wherex(), 1);
    EXPECT_EQ(con_wherey(), 4);
  }
}

TEST(ComInfo, AnswersItsFactsCaseSensitively) {
  const struct {
    int16_t letter;
    int16_t answer;
  } cases[] = {{'V', 0x42}, {'M', 3}, {'I', 0}, {'v', 0}, {'m', 0}, {'i', 0}, {'X', 0}, {0x100 + 'M', 3}};
  for (const auto& c : cases) EXPECT_EQ(com_info(c.letter), c.answer) << c.letter;
}

TEST(TtyPutChar, WritesAtTheCursorAndAdvances) {
  console_reset();
  con_gotoxy(10, 7);
  EXPECT_EQ(tty_put_char('Q'), 0);
  EXPECT_EQ(tty_put_char(0x100 + 'r'), 0);  // only the low byte is a character
  EXPECT_EQ(con_cell(10, 7).character, 'Q');
  EXPECT_EQ(con_cell(11, 7).character, 'r');
  EXPECT_EQ(con_wherex(), 12);
  EXPECT_EQ(con_wherey(), 7);
  tty_put_char('\r');
  tty_put_char('\n');
  EXPECT_EQ(con_wherex(), 1);
  EXPECT_EQ(con_wherey(), 8);
  // The LF put no glyph on the new row.
  EXPECT_EQ(screen_row(8), padded(""));
}

TEST(KeyPeek, ReportsTheWaitingKeyWithoutTakingIt) {
  drain_keyboard();
  EXPECT_EQ(key_peek(), 0);
  bios_key_push(BIOS_KEY_ESC);
  EXPECT_EQ(key_peek(), static_cast<int16_t>(BIOS_KEY_ESC));
  // A second peek gives the same key, so peeking leaves it waiting; key_read then returns only the
  // character code 0x1B.
  EXPECT_EQ(key_peek(), static_cast<int16_t>(BIOS_KEY_ESC));
  EXPECT_EQ(key_read(), 0x1B);
  EXPECT_EQ(key_peek(), 0);
}

TEST(KeyPeek, StepsOverTheCodeZeroKeystrokeOfCtrlBreak) {
  drain_keyboard();
  bios_key_push(0x0000);
  EXPECT_EQ(key_peek(), 0);
  // The code-0 keystroke is gone, so an Esc typed later is the next key.
  bios_key_push(BIOS_KEY_ESC);
  EXPECT_EQ(key_peek(), static_cast<int16_t>(BIOS_KEY_ESC));
  EXPECT_EQ(key_read(), 0x1B);

  // One peek steps over both code-0 keystrokes in a row.
  bios_key_push(0x0000);
  bios_key_push(0x0000);
  bios_key_push(BIOS_KEY_ENTER);
  EXPECT_EQ(key_peek(), static_cast<int16_t>(BIOS_KEY_ENTER));
  EXPECT_EQ(key_read(), 0x0D);
  EXPECT_EQ(key_peek(), 0);
}

TEST(KeyRead, GivesTheCharacterCodeOnly) {
  drain_keyboard();
  const struct {
    uint16_t key;
    int16_t character;
  } cases[] = {{BIOS_KEY_ESC, 0x1B}, {BIOS_KEY_F10, 0}, {BIOS_KEY_UP, 0}, {BIOS_KEY_CTRL_ENTER, 0x0A}, {0x1E61, 'a'}, {0x8500, 0}};
  for (const auto& c : cases) bios_key_push(c.key);
  for (const auto& c : cases) EXPECT_EQ(key_read(), c.character) << std::hex << c.key;
}

TEST(KeyPeek, ReportsAKeyAboveTheSignedRangeAsNonZero) {
  drain_keyboard();
  bios_key_push(0x8500);  // F11: scan code 0x85
  // As int16_t the key word is negative. Cast back, it is the full 0x8500, so the peek keeps a key
  // above 0x7FFF.
  EXPECT_EQ(static_cast<uint16_t>(key_peek()), 0x8500);
  key_read();
}

}  // namespace
