#pragma once
// A minimal interrupt-driven receiver on COM1 (0x3F8, IRQ 4), set up the way
// the serial driver sets up its port: handler on vector 0Ch emptying the UART
// into a queue (RTS dropped near full), 8259 unmasked, DLAB/divisor/LCR, FIFO,
// IER, MCR. Tests use it to see what the hardware delivers.
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/base/host_time.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/io_bus.h"
#include "platform/bios/time_slice.h"
#include "platform/machine/uart.h"

namespace port_helper {

constexpr uint16_t COM1 = 0x3F8;
constexpr uint32_t QUEUE_BYTES = 1u << 16;
constexpr uint32_t HIGH_MARK = QUEUE_BYTES - 64;

inline uint8_t queue[QUEUE_BYTES];
inline std::atomic<uint32_t> head{0};  // written by the handler only
inline std::atomic<uint32_t> tail{0};  // written by the test only

inline void handler() {
  uint32_t h = head.load(std::memory_order_relaxed);
  do {
    queue[h % QUEUE_BYTES] = io_in(COM1 + UART_RBR);
    ++h;
  } while (io_in(COM1 + UART_LSR) & LSR_DR);
  head.store(h, std::memory_order_release);
  if (h - tail.load(std::memory_order_acquire) >= HIGH_MARK) {
    uint8_t mcr = io_in(COM1 + UART_MCR);
    if (mcr & MCR_RTS) io_out(COM1 + UART_MCR, mcr & ~MCR_RTS);
  }
  io_out(PIC_COMMAND_PORT, PIC_EOI);
}

inline void open(uint16_t divisor = 1, uint8_t lcr = 0x03, uint8_t fcr = 0xC1,
                 uint8_t mcr = MCR_DTR | MCR_RTS | MCR_OUT2) {
  head = 0;
  tail = 0;
  cpu_disable_interrupts();
  dos_set_vector(VECTOR_IRQ_BASE + 4, handler);
  io_out(COM1 + UART_LCR, LCR_DLAB);
  io_out(COM1 + UART_DLM, static_cast<uint8_t>(divisor >> 8));
  io_out(COM1 + UART_DLL, static_cast<uint8_t>(divisor));
  io_out(COM1 + UART_LCR, lcr);
  io_out(PIC_MASK_PORT, io_in(PIC_MASK_PORT) & ~0x10);
  io_out(COM1 + UART_FCR, fcr);
  io_out(COM1 + UART_IER, 0x01);
  io_out(COM1 + UART_MCR, mcr);
  cpu_enable_interrupts();
}

inline void set_mcr(uint8_t mcr) {
  cpu_disable_interrupts();
  io_out(COM1 + UART_MCR, mcr);
  cpu_enable_interrupts();
}

// Takes what the handler queued; raises RTS again if the handler dropped it.
inline std::string take() {
  std::string out;
  uint32_t h = head.load(std::memory_order_acquire);
  uint32_t t = tail.load(std::memory_order_relaxed);
  while (t != h) out.push_back(static_cast<char>(queue[t++ % QUEUE_BYTES]));
  tail.store(t, std::memory_order_release);
  cpu_disable_interrupts();
  uint8_t mcr = io_in(COM1 + UART_MCR);
  if ((mcr & MCR_OUT2) && !(mcr & MCR_RTS)) io_out(COM1 + UART_MCR, mcr | MCR_RTS);
  cpu_enable_interrupts();
  return out;
}

// Takes bytes until `count` have come or timeout_ms has passed.
inline std::string receive(size_t count, int timeout_ms = 20000) {
  std::string out;
  int64_t deadline = host_now_ns() + int64_t{timeout_ms} * 1000000;
  while (out.size() < count && host_now_ns() < deadline) {
    pc_release_time_slice();
    out += take();
  }
  return out;
}

}  // namespace port_helper
