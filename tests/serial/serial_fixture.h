#pragma once
// A fresh driver on a freshly reset virtual PC, driven by hand (no interrupt
// thread) on the test clock: test UARTs mapped where a test wants them, each
// behind a probe that records every register access, and a 32 KB block of
// conventional memory for receive queues.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/bios/bios_clock.h"
#include "platform/cpu/interrupt_thread.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/io_bus.h"
#include "platform/pc.h"
#include "platform/machine/memory.h"
#include "platform/machine/pic.h"
#include "tests/support/test_uart.h"
#include "serial/com_driver.h"
#include "serial/com_tables.h"

constexpr uint16_t COM1_BASE = 0x3F8;
constexpr uint16_t COM2_BASE = 0x2F8;
constexpr uint16_t COM3_BASE = 0x3E8;
constexpr uint16_t NOTHING_MAPPED = 0x500;  // an empty slot: reads 0xFF
constexpr int16_t QUEUE_4096 = 9;
constexpr int16_t BAUD_115200 = 9;
constexpr uint32_t START_TICKS = 1000;

struct IoAccess {
  bool write;
  uint8_t offset;
  uint8_t value;
  bool operator==(const IoAccess&) const = default;
};

inline IoAccess rd(uint8_t offset, uint8_t value) { return {false, offset, value}; }
inline IoAccess wr(uint8_t offset, uint8_t value) { return {true, offset, value}; }

inline std::ostream& operator<<(std::ostream& out, const IoAccess& a) {
  return out << (a.write ? "wr(" : "rd(") << int{a.offset} << ", 0x" << std::hex << int{a.value} << std::dec << ")";
}

// A test UART (or nothing) and the probe mapped over its eight registers.
struct ProbedUart {
  TestUart* com = nullptr;
  Uart* uart = nullptr;
  IoDevice probe{};
  std::vector<IoAccess> trace;
  // Called before every read of the receive buffer.
  void (*on_rbr_read)(ProbedUart&) = nullptr;
  std::vector<uint16_t> heads_seen;
};

class SerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc_reset();
    bios_clock_use_test_clock(START_TICKS);
    com_reset_tables();
    const FarPointer block = far_malloc(32768 + 16);
    ASSERT_NE(block.segment, 0);
    queue_segment_ = static_cast<uint16_t>(block.segment + (block.offset + 15) / 16);
  }

  void TearDown() override {
    for (int16_t port = 0; port < COM_PORT_SLOTS; ++port) {
      if (!com_ports[port].enabled) continue;
      com_driver.port_count = COM_PORT_SLOTS;
      com_close(port);
    }
    com_reset_tables();
    for (auto& probed : uarts_) {
      io_unmap(&probed->probe, 8);
      test_uart_unmap(probed->com);
    }
    uarts_.clear();
    pc_reset();
  }

  static uint8_t probe_read(void* context, uint16_t offset) {
    auto& probed = *static_cast<ProbedUart*>(context);
    if (offset == 0 && probed.on_rbr_read) probed.on_rbr_read(probed);
    const uint8_t value = probed.uart ? uart_read(probed.uart, static_cast<uint8_t>(offset)) : 0xFF;
    probed.trace.push_back({false, static_cast<uint8_t>(offset), value});
    return value;
  }

  static void probe_write(void* context, uint16_t offset, uint8_t value) {
    auto& probed = *static_cast<ProbedUart*>(context);
    probed.trace.push_back({true, static_cast<uint8_t>(offset), value});
    if (probed.uart) uart_write(probed.uart, static_cast<uint8_t>(offset), value);
  }

  ProbedUart& map_probe(uint16_t base, TestUart* com) {
    auto probed = std::make_unique<ProbedUart>();
    probed->com = com;
    probed->uart = com ? com->uart : nullptr;
    probed->probe = IoDevice{probe_read, probe_write, probed.get(), base};
    io_map(&probed->probe, 8);
    uarts_.push_back(std::move(probed));
    return *uarts_.back();
  }

  // A test UART of the given model at base on irq, with a probe over it.
  ProbedUart& add_uart(uint16_t base, uint8_t irq, UartModel model = UART_16550A) {
    return map_probe(base, test_uart_map(base, irq, model));
  }

  // Only a probe: eight ports that read 0xFF and record what is done to them.
  ProbedUart& add_probe(uint16_t base) { return map_probe(base, nullptr); }

  int16_t segment(uint16_t paragraphs_in = 0) const { return static_cast<int16_t>(queue_segment_ + paragraphs_in); }

  // Buffer and open at 115200 baud; DTR and RTS up as the receiver sets them.
  void open_ready(int16_t port, int16_t size_code = QUEUE_4096) {
    ASSERT_EQ(com_set_rx_buffer(port, segment(), size_code), 0);
    ASSERT_GE(com_open(port, BAUD_115200), 0);
    ASSERT_EQ(com_dtr(port, 'S'), 0);
    ASSERT_EQ(com_rts(port, 'S'), 0);
  }

  // The far end sends; the hardware and the handlers run until nothing more
  // moves. Returns how many bytes the line took (the rest is held back by RTS).
  static size_t receive(ProbedUart& probed, const std::vector<uint8_t>& bytes) {
    const size_t unsent_before = test_uart_unsent(probed.com);
    test_uart_send(probed.com, bytes.data(), bytes.size());
    pc_settle();
    return unsent_before + bytes.size() - test_uart_unsent(probed.com);
  }

  static std::vector<uint8_t> pattern(size_t count, uint8_t seed = 0) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed + i / 256);
    return bytes;
  }

  uint16_t queue_segment_ = 0;
  std::vector<std::unique_ptr<ProbedUart>> uarts_;
};
