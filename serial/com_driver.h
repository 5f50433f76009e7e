#pragma once
// The serial port driver: an interrupt-driven driver for 8250, 16450 and
// 16550 UARTs on the virtual PC. Every call takes and returns 16-bit signed
// integers; a negative result is one of the COM_* codes below.
//
// A caller sets a port's address, IRQ, receive buffer and line format while
// it is closed, opens it with a baud code, then sets the FIFO, flow control
// and modem lines. Every open port must be closed before the program ends.
#include <cstdint>

// Result codes; com_print_error prints their messages.
constexpr int16_t COM_OK = 0;
constexpr int16_t COM_TIMEOUT = -1;
constexpr int16_t COM_NOT_ENABLED = -2;
constexpr int16_t COM_NO_BUFFER = -3;
constexpr int16_t COM_NO_SUCH_PORT = -4;
constexpr int16_t COM_BAD_LINE_CMD = -5;
constexpr int16_t COM_BAD_BREAK_CMD = -6;
constexpr int16_t COM_BAD_PARITY = -7;
constexpr int16_t COM_BAD_STOP_BITS = -8;
constexpr int16_t COM_BAD_WORD_LENGTH = -9;
constexpr int16_t COM_BAD_BUFFER_SIZE = -10;
constexpr int16_t COM_BAD_BAUD = -11;
constexpr int16_t COM_LOOP_BACK_FAILED = -12;
constexpr int16_t COM_UART_UNDEFINED = -13;
constexpr int16_t COM_UART_MISSING = -14;
constexpr int16_t COM_ALREADY_ENABLED = -15;
constexpr int16_t COM_ISR_IN_USE = -16;
constexpr int16_t COM_NO_SUCH_IRQ = -17;
constexpr int16_t COM_ISR_LIMIT = -18;

// Baud codes 0..9 are 300 .. 115200 baud; COM_KEEP_BAUD opens a port with
// the UART's speed and format as they are (com_open only).
constexpr int16_t COM_KEEP_BAUD = 0xFF;
// com_set_fifo level that switches the FIFO off.
constexpr int16_t COM_FIFO_OFF = 0xFF;
// com_flow_control limit that switches flow control off.
constexpr int16_t COM_FLOW_OFF = -1;

// Set-up, opening and closing.
int16_t com_set_limits(int16_t port_count, int16_t first_shared_port, int16_t shared_status_port,
                       int16_t shared_kind);
int16_t com_set_address(int16_t port, int16_t uart_address);
int16_t com_set_irq(int16_t port, int16_t irq);
int16_t com_set_line_format(int16_t port, int16_t parity, int16_t stop_bits, int16_t word_length);
int16_t com_open(int16_t port, int16_t baud_code);
int16_t com_close(int16_t port);
int16_t com_set_baud(int16_t port, int16_t baud_code);
int16_t com_read_divisor(int16_t port);
int16_t com_set_fifo(int16_t port, int16_t level);
int16_t com_info(int16_t letter);
int16_t com_print_error(int16_t code);
// The message of a result code, ending in CR LF.
const char* com_error_message(int16_t code);

// Receive queue, reception and polled transmission.
int16_t com_set_rx_buffer(int16_t port, int16_t segment, int16_t size_code);
int16_t com_set_tx_buffer(int16_t port, int16_t segment, int16_t size_code);
int16_t com_rx_flush(int16_t port);
int16_t com_rx_count(int16_t port);
int16_t com_get_char(int16_t port, int16_t limit_ticks);
// Block reception, for a caller that moves many bytes at a time: the bytes
// waiting from the queue's tail that lie together in its buffer (a
// pushed-back byte first, alone), left in the queue; *bytes points at them
// until they are taken. The count, or a negative code.
int16_t com_rx_peek(int16_t port, const uint8_t** bytes);
// Takes up to count waiting bytes as that many com_get_char calls with a time
// limit of 0 would, RTS included (raised when the queue has come down to the
// low mark), in one step; the number taken, or a negative code.
int16_t com_rx_take(int16_t port, int16_t count);
int16_t com_unget_char(int16_t port, int16_t byte);
int16_t com_put_char(int16_t port, int16_t byte);
int16_t com_flow_control(int16_t port, int16_t cts_limit_ticks);
int16_t com_break_pressed();
int16_t com_delay(int16_t ticks);

// Modem control, line status and raw register access.
int16_t com_dtr(int16_t port, int16_t command);
int16_t com_rts(int16_t port, int16_t command);
int16_t com_break(int16_t port, int16_t command);
int16_t com_cts(int16_t port);
int16_t com_dsr(int16_t port);
int16_t com_ri(int16_t port);
int16_t com_dcd(int16_t port);
int16_t com_modem_status(int16_t port, int16_t mask);
int16_t com_line_status(int16_t port);
int16_t com_read_register(int16_t port, int16_t uart_register);
int16_t com_loop_back_test(int16_t port);

// Console calls on the BIOS keyboard, teletype and clock.
int16_t key_peek();
int16_t key_read();
int16_t tty_put_char(int16_t character);
uint32_t clock_ticks();
