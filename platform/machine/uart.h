#pragma once
// A software 8250 / 16450 / 16550A UART.
//
// The program side is the eight registers at the UART's I/O base, reached
// through io_in/io_out once the UART is mapped (uart_map). The host side is
// what a wire would do: bytes arriving from the far end, the far end's modem
// lines, and bytes the UART transmitted. Both sides may be used from
// different threads; every access takes the UART's own lock. After each
// access that changes what they depend on (every write, a read that takes a
// byte or clears a latch) one function computes the interrupt identification
// and the interrupt output, so nothing else ever sets the interrupt line;
// after each register write another computes the settings the host line
// follows.
//
// The interrupt output reaches the 8259 (on the UART's IRQ) only while MCR
// OUT2 is set and loop-back is off: on a PC, OUT2 gates the UART's interrupt
// onto the bus, and loop-back forces the OUT pins inactive.
#include <cstddef>
#include <cstdint>

enum UartModel : uint8_t { UART_8250, UART_16450, UART_16550A };

// Register offsets from the base.
constexpr uint8_t UART_RBR = 0, UART_THR = 0, UART_DLL = 0;
constexpr uint8_t UART_IER = 1, UART_DLM = 1;
constexpr uint8_t UART_IIR = 2, UART_FCR = 2;
constexpr uint8_t UART_LCR = 3, UART_MCR = 4, UART_LSR = 5, UART_MSR = 6, UART_SCR = 7;

// IER bits: the four interrupt sources.
constexpr uint8_t IER_RX_DATA = 0x01, IER_THRE = 0x02, IER_LINE_STATUS = 0x04, IER_MODEM = 0x08;
// FCR bits (16550A only): FIFO on, clear the receive or transmit FIFO, DMA
// mode select, and the receive trigger level code in bits 6-7.
constexpr uint8_t FCR_ENABLE = 0x01, FCR_CLEAR_RX = 0x02, FCR_CLEAR_TX = 0x04, FCR_DMA_MODE = 0x08,
                  FCR_TRIGGER = 0xC0;
constexpr int FCR_TRIGGER_SHIFT = 6;
// LSR bits.
constexpr uint8_t LSR_DR = 0x01, LSR_OE = 0x02, LSR_PE = 0x04, LSR_FE = 0x08, LSR_BI = 0x10,
                  LSR_THRE = 0x20, LSR_TEMT = 0x40, LSR_FIFO_ERROR = 0x80;
// MCR bits.
constexpr uint8_t MCR_DTR = 0x01, MCR_RTS = 0x02, MCR_OUT1 = 0x04, MCR_OUT2 = 0x08, MCR_LOOP = 0x10;
// MSR bits: the four line states and their change bits.
constexpr uint8_t MSR_DCTS = 0x01, MSR_DDSR = 0x02, MSR_TERI = 0x04, MSR_DDCD = 0x08,
                  MSR_CTS = 0x10, MSR_DSR = 0x20, MSR_RI = 0x40, MSR_DCD = 0x80;
// LCR bits.
constexpr uint8_t LCR_WORD_LENGTH = 0x03, LCR_TWO_STOP_BITS = 0x04, LCR_PARITY_ENABLE = 0x08,
                  LCR_EVEN_PARITY = 0x10, LCR_STICK_PARITY = 0x20, LCR_BREAK = 0x40, LCR_DLAB = 0x80;
// IIR values (low four bits) in priority order, and the FIFO bits.
constexpr uint8_t IIR_NONE = 0x01, IIR_LINE_STATUS = 0x06, IIR_RX_DATA = 0x04,
                  IIR_RX_TIMEOUT = 0x0C, IIR_THRE = 0x02, IIR_MODEM = 0x00, IIR_FIFO_ON = 0xC0;

constexpr size_t UART_FIFO_BYTES = 16;
// Bytes the UART has transmitted and the host has not yet taken. While this
// is full the transmit holding register stays busy (LSR THRE clear).
constexpr size_t UART_TX_BUFFER_BYTES = 4096;

struct Uart;

Uart* uart_create(UartModel model);
void uart_destroy(Uart* uart);  // unmap first

// Places the UART's eight registers at base and its interrupt output on irq
// (0-7 of the first 8259). A UART is mapped at most once.
void uart_map(Uart* uart, uint16_t base, uint8_t irq);
void uart_unmap(Uart* uart);

uint8_t uart_irq(const Uart* uart);

// Takes the UART's lock for the calling thread until uart_release, so that
// the accesses in between take no lock each. The interrupt thread holds the
// UARTs of an IRQ while that IRQ's handler runs (a handler makes two port
// reads per received byte); other threads then wait at their next access.
// A thread may hold up to 16 UARTs; it must not hold one twice.
void uart_hold(Uart* uart);
void uart_release(Uart* uart);

// Register access as io_in/io_out at base + offset do it.
uint8_t uart_read(Uart* uart, uint8_t offset);
void uart_write(Uart* uart, uint8_t offset, uint8_t value);

// ---- Host side ----

// How many bytes the far end may deliver now without anything being lost:
// 0 while RTS is low or loop-back is on, else the free room in the receive
// FIFO (one byte in the holding register when there is no FIFO).
size_t uart_rx_room(Uart* uart);
// Delivers bytes from the far end (count no more than uart_rx_room).
void uart_rx_deliver(Uart* uart, const uint8_t* bytes, size_t count, int64_t now_ns);
// One character arrives on the wire now, whatever the state: a full FIFO or
// holding register overruns. errors may carry LSR_PE, LSR_FE, LSR_BI.
void uart_rx_wire(Uart* uart, uint8_t byte, uint8_t errors, int64_t now_ns);

// The far end's modem lines, as MSR_CTS | MSR_DSR | MSR_RI | MSR_DCD.
void uart_set_modem_inputs(Uart* uart, uint8_t lines);
// Line errors the far end reports apart from any character (a serial
// server's notice): LSR_OE | LSR_PE | LSR_FE | LSR_BI, shown in the LSR until
// it is read, with the line status interrupt when enabled.
void uart_report_line_errors(Uart* uart, uint8_t errors);

// Takes up to max bytes that the UART transmitted.
size_t uart_take_tx(Uart* uart, uint8_t* out, size_t max);
size_t uart_tx_waiting(Uart* uart);

// What the host line behind the UART has to follow.
struct UartLineSettings {
  uint16_t divisor;  // 115200 / divisor baud; 0 counts as 65536
  uint8_t lcr;       // data bits, stop bits, parity, break (DLAB cleared)
  uint8_t outputs;   // MCR_DTR | MCR_RTS as driven onto the wire (none in loop-back)
};
// The settings and a number that changes whenever they change. The speed and
// frame are taken from the LCR as it stands when DLAB was last cleared, so the
// intermediate divisors of a DLM-then-DLL write are never seen.
UartLineSettings uart_line_settings(Uart* uart, uint32_t* generation);

// The character frame an LCR selects.
enum UartParity : uint8_t { UART_PARITY_NONE, UART_PARITY_ODD, UART_PARITY_EVEN, UART_PARITY_MARK, UART_PARITY_SPACE };
struct UartFrame {
  uint8_t data_bits;    // 5..8
  uint8_t stop_halves;  // stop bits in halves: 2, 3 (5-bit words only) or 4
  UartParity parity;
  bool break_on;
};
UartFrame uart_frame(uint8_t lcr);
// The line rate a divisor gives: 115200 / divisor, 0 counting as 65536.
uint32_t uart_baud(uint16_t divisor);

// Nanoseconds one character takes on the wire at the programmed speed and
// frame: start + data + parity + stop bits.
int64_t uart_char_time_ns(const UartLineSettings& settings);

// The character-timeout interrupt of a 16550A in FIFO mode: once bytes have
// sat below the trigger level for four character times with no FIFO
// activity, it is raised. uart_check_timeout raises it when due and otherwise
// lowers *deadline_ns to when it will be, returning true while one is still
// to come; uart_expire_timeout raises it now if bytes are waiting (the line
// went quiet and time is not being counted).
bool uart_check_timeout(Uart* uart, int64_t now_ns, int64_t* deadline_ns);
void uart_expire_timeout(Uart* uart);

// True while the UART drives its interrupt onto the bus (after OUT2 gating).
bool uart_interrupt_output(Uart* uart);
