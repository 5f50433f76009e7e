#pragma once
// The driver's tables: driver-wide settings, sixteen port records with their
// receive queues, and the six interrupt handler entries. Shared by the calls
// and the interrupt service routines; tests read them to see the driver's state.
#include <atomic>
#include <cstdint>

#include "platform/machine/interrupts.h"

constexpr int COM_PORT_SLOTS = 16;
constexpr int COM_HANDLER_ENTRIES = 6;
constexpr int COM_DEDICATED_ENTRIES = 4;
constexpr uint8_t COM_NO_ENTRY = 0xFF;
constexpr uint8_t COM_SHARED_SELECT_ENTRY = 4;  // shared kind 1
constexpr uint8_t COM_SHARED_MASK_ENTRY = 5;    // shared kind 2

// The receive queue. The interrupt handler writes only `head`, the main
// program only `tail`; each reads the other's index with acquire ordering.
struct RxQueue {
  uint16_t buffer_segment;  // the buffer is at segment:0; 0 means no buffer
  std::atomic<uint16_t> tail;
  std::atomic<uint16_t> head;
  uint16_t size;  // a power of two from 8 to 32768; 0 until one is given
  uint16_t mask;
  uint16_t uart_address;  // copy taken at open, used by the handler
  uint16_t low_mark;      // non-zero exactly while flow control is on
  uint16_t high_mark;
};

struct ComPort {
  uint8_t enabled;
  uint8_t line_control;
  uint8_t irq_line;
  uint8_t handler_entry;
  int16_t cts_timeout;
  uint16_t pushed_back;  // 0x100 + byte while a pushed-back byte is held
  uint16_t uart_address;
  RxQueue rx_queue;
};

struct IrqHandlerEntry {
  uint8_t served_port;
  InterruptHandler saved_vector;
  uint8_t in_use;
};

struct ComDriver {
  uint8_t port_count;
  uint8_t first_shared_port;
  uint16_t shared_status_port;
  uint8_t shared_entry;
  std::atomic<uint8_t> break_flag;  // written by the Ctrl-Break handler
  uint8_t open_count;
  uint8_t shared_open_count;
  InterruptHandler saved_break_vector;
  uint8_t irq_in_use;  // bit n: IRQ n taken by an enabled port
  uint8_t last_baud_code;
};

extern ComDriver com_driver;
extern ComPort com_ports[COM_PORT_SLOTS];
extern IrqHandlerEntry irq_handler_entries[COM_HANDLER_ENTRIES];

// Puts every table back to its initial values. Only for a driver with no
// port open (tests start from a fresh driver with it).
void com_reset_tables();

// The service routine of each handler entry, and the Ctrl-Break handler.
extern const InterruptHandler COM_ENTRY_ROUTINES[COM_HANDLER_ENTRIES];
void common_receive_handler(uint8_t port);
void break_handler();

// True when the queue has a buffer of known size inside conventional memory.
bool rx_queue_has_buffer(const RxQueue& queue);
// Bytes waiting in the queue, seen from the main program.
uint16_t rx_queue_count(const RxQueue& queue);
