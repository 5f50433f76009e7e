// Result messages and the driver's constant facts.
#include "serial/com_driver.h"

namespace {

// Indexed by minus the result code.
constexpr const char* RESULT_MESSAGES[] = {
    "No error.\r\n",
    "Timeout waiting for I/O.\r\n",
    "Port not enabled.\r\n",
    "No buffer available.\r\n",
    "No such port.\r\n",
    "Expecting 'S', 'C', or 'R' as 2nd argument.\r\n",
    "Expecting 'A', 'C', or 'D' as 2nd argument.\r\n",
    "Bad parity code.\r\n",
    "Bad stop bits code.\r\n",
    "Bad wordlength code.\r\n",
    "Bad buffer size code.\r\n",
    "Bad baud rate code.\r\n",
    "LOOP_BACK test fails.\r\n",
    "UART undefined.\r\n",
    "Bad or missing UART.\r\n",
    "Port already enabled.\r\n",
    "ISR already in use\r\n",
    "No such IRQ\r\n",
    "ISR limit exceeded\r\n",
};
// The table holds 19 messages, so the lowest code with a message is -18. The assert ties the table
// to COM_ISR_LIMIT, so a new code also needs a new message.
constexpr int LOWEST_CODE = -(static_cast<int>(sizeof RESULT_MESSAGES / sizeof RESULT_MESSAGES[0]) - 1);
static_assert(LOWEST_CODE == COM_ISR_LIMIT);

constexpr const char* UNKNOWN_CODE_MESSAGE = "No such error code.\r\n";

// Driver version, memory model and transmit queue (none).
constexpr int16_t DRIVER_VERSION = 0x42;
constexpr int16_t MEMORY_MODEL = 3;
constexpr int16_t TX_QUEUE_PRESENT = 0;

}  // namespace

const char* com_error_message(int16_t code) {
  // Any non-negative result, a count included, reads as "No error.". For example, -5 gives index
  // 5.
  if (code >= 0) return RESULT_MESSAGES[0];
  if (code < LOWEST_CODE) return UNKNOWN_CODE_MESSAGE;
  return RESULT_MESSAGES[-code];
}

int16_t com_print_error(int16_t code) {
  // Each character goes out through the BIOS teletype. The result is COM_OK whatever the code is,
  // including unknown ones.
  for (const char* p = com_error_message(code); *p != '\0'; ++p) tty_put_char(static_cast<uint8_t>(*p));
  return COM_OK;
}

int16_t com_info(int16_t letter) {
  // Only the low byte of letter counts. An unknown letter gives 0, the same value as the 'I'
  // answer.
  switch (letter & 0xFF) {
    case 'M': return MEMORY_MODEL;
    case 'V': return DRIVER_VERSION;
    case 'I': return TX_QUEUE_PRESENT;
    default: return 0;
  }
}
