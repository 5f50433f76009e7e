// The 8259, the vector table, the CPU flag and interrupt delivery, driven by
// hand (no interrupt thread): handlers run inside pc_settle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cpu/interrupt_thread.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/io_bus.h"
#include "platform/pc.h"
#include "tests/support/multiport_board.h"
#include "tests/support/test_uart.h"

namespace {

constexpr uint16_t COM1 = 0x3F8;

// What the handlers below saw; handlers are plain functions, as the driver's are.
std::string received;
std::vector<int> served;  // port numbers in service order
// Set with |= so one handler call with interrupts enabled is enough to fail the check.
bool flag_seen_enabled = false;
int handler_calls = 0;
// Cleared by tests that want the IRQ to stay in service after the handler returns.
bool send_eoi = true;

// Reads before testing LSR_DR, so at least one byte is taken. The handler only runs when data
// raised the interrupt.
void drain(uint16_t base) {
  do {
    received.push_back(static_cast<char>(io_in(base)));
  } while (io_in(static_cast<uint16_t>(base + UART_LSR)) & LSR_DR);
}

void com1_handler() {
  ++handler_calls;
  flag_seen_enabled |= cpu_interrupts_enabled();
  drain(COM1);
  // Non-specific EOI to the PIC. Without it the IRQ stays in service and blocks further deliveries
  // on it.
  if (send_eoi) io_out(PIC_COMMAND_PORT, PIC_EOI);
}

struct DeliveryFixture : ::testing::Test {
  TestUart* com = nullptr;
  void SetUp() override {
    // Resets the machine and every shared handler record, so each test starts with nothing mapped
    // and nothing recorded.
    pc_reset();
    received.clear();
    served.clear();
    flag_seen_enabled = false;
    handler_calls = 0;
    send_eoi = true;
  }
  void TearDown() override {
    test_uart_unmap(com);
    pc_reset();
  }
  // The state a driver leaves after opening a port with FIFO and RTS.
  void open_port(uint16_t base, uint8_t irq, InterruptHandler handler, uint8_t fcr = 0xC1) {
    // The IRQ's vector is VECTOR_IRQ_BASE + irq, for example IRQ 4 uses base + 4.
    dos_set_vector(static_cast<uint8_t>(VECTOR_IRQ_BASE + irq), handler);
    // Read-modify-write clears only this IRQ's mask bit, for example 0x10 for IRQ 4, leaving other
    // lines as they were.
    io_out(PIC_MASK_PORT, static_cast<uint8_t>(io_in(PIC_MASK_PORT) & ~(1u << irq)));
    // The default 0xC1 turns the FIFO on with trigger 14. The multi-port test passes 0x01 for
    // trigger 1.
    io_out(static_cast<uint16_t>(base + UART_FCR), fcr);
    // 0x01 enables the received-data interrupt only, which also covers the FIFO character timeout.
    io_out(static_cast<uint16_t>(base + UART_IER), 0x01);
    // OUT2 gates the UART's interrupt output onto the bus, and RTS lets the far end send.
    io_out(static_cast<uint16_t>(base + UART_MCR), MCR_DTR | MCR_RTS | MCR_OUT2);
  }
};

// With nothing mapped, reads float to 0xFF and writes vanish. Once mapped, base + 7 (the scratch
// register) keeps the value, and 0x400 lies past the eight ports.
TEST_F(DeliveryFixture, UnmappedPortsReadFFAndIgnoreWrites) {
  io_out(0x3F8, 0x12);
  EXPECT_EQ(io_in(0x3F8), 0xFF);
  EXPECT_EQ(io_in(0x3FD), 0xFF);
  com = test_uart_map(COM1, 4);
  io_out(0x3FF, 0x12);
  EXPECT_EQ(io_in(0x3FF), 0x12);
  EXPECT_EQ(io_in(0x400), 0xFF) << "only the UART's eight ports";
  test_uart_unmap(com);
  com = nullptr;
  EXPECT_EQ(io_in(0x3FF), 0xFF);
}

TEST_F(DeliveryFixture, MaskRegisterAndRegisterSelect) {
  // 0x18 covers mask bits 3 and 4, the two serial IRQs.
  EXPECT_EQ(io_in(PIC_MASK_PORT) & 0x18, 0x18) << "serial IRQs start masked";
  io_out(PIC_MASK_PORT, 0x5A);
  EXPECT_EQ(io_in(PIC_MASK_PORT), 0x5A);
  com = test_uart_map(COM1, 4);
  open_port(COM1, 4, com1_handler);
  send_eoi = false;
  test_uart_send(com, "A");
  pc_settle();
  io_out(PIC_COMMAND_PORT, 0x0B);  // OCW3: read ISR
  // With no EOI sent, IRQ 4 is still in service (bit 4, 0x10). No request is left pending because
  // the handler drained the byte.
  EXPECT_EQ(io_in(PIC_COMMAND_PORT), 0x10);
  io_out(PIC_COMMAND_PORT, 0x0A);  // OCW3: read IRR
  EXPECT_EQ(io_in(PIC_COMMAND_PORT), 0x00);
}

TEST_F(DeliveryFixture, HandlerEmptiesFifoUnderInterruptsDisabled) {
  com = test_uart_map(COM1, 4);
  open_port(COM1, 4, com1_handler);
  std::string sent;
  for (int i = 0; i < 1000; ++i) sent.push_back(static_cast<char>(i * 7));
  test_uart_send(com, sent);
  pc_settle();
  EXPECT_EQ(received, sent);
  EXPECT_FALSE(flag_seen_enabled);
  EXPECT_TRUE(cpu_interrupts_enabled()) << "the flag is given back after the handler";
  // With trigger 14, each interrupt should empty a full FIFO, so 1000 bytes take at most 1000 / 14
  // + 2 = 73 calls.
  EXPECT_LE(handler_calls, 1000 / 14 + 2) << "a full FIFO per interrupt";
}

TEST_F(DeliveryFixture, BytesBelowTriggerArriveByTimeout) {
  com = test_uart_map(COM1, 4);
  open_port(COM1, 4, com1_handler);  // trigger 14
  // Three bytes never reach trigger 14, so only the character timeout, expiring during pc_settle,
  // can raise the interrupt.
  test_uart_send(com, "abc");
  pc_settle();
  EXPECT_EQ(received, "abc");
}

TEST_F(DeliveryFixture, InServiceBlocksUntilEoiAndPendingSourceReraises) {
  // The 16450 has a single holding register, so each interrupt yields one byte.
  com = test_uart_map(COM1, 4, UART_16450);
  open_port(COM1, 4, com1_handler);
  send_eoi = false;
  test_uart_send(com, "xy");
  pc_settle();
  EXPECT_EQ(handler_calls, 1);
  EXPECT_EQ(received, "x");
  pc_settle();
  // 'y' is waiting in the UART, but IRQ 4 is still in service, so the PIC passes nothing on.
  EXPECT_EQ(handler_calls, 1) << "no second interrupt before EOI";
  send_eoi = true;
  io_out(PIC_COMMAND_PORT, PIC_EOI);
  pc_settle();
  EXPECT_EQ(received, "xy");
}

TEST_F(DeliveryFixture, MaskedOrOut2OffOrNoVectorMeansNoHandler) {
  const struct {
    const char* name;
    void (*spoil)();
  } cases[] = {
      {"masked", [] { io_out(PIC_MASK_PORT, 0xFF); }},
      {"OUT2 off", [] { io_out(COM1 + UART_MCR, MCR_RTS); }},
      {"no vector", [] { dos_set_vector(VECTOR_IRQ_BASE + 4, nullptr); }},
      {"IER off", [] { io_out(COM1 + UART_IER, 0); }},
  };
  // Each case rebuilds a fully working port, then breaks one link of the chain: PIC mask, OUT2
  // gate, vector, or UART enable.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_uart_unmap(com);
    com = test_uart_map(COM1, 4);
    open_port(COM1, 4, com1_handler);
    handler_calls = 0;
    c.spoil();
    test_uart_send(com, "q");
    pc_settle();
    EXPECT_EQ(handler_calls, 0);
  }
}

TEST_F(DeliveryFixture, CliHoldsInterruptsUntilSti) {
  com = test_uart_map(COM1, 4);
  open_port(COM1, 4, com1_handler);
  cpu_disable_interrupts();
  // The flag is a single bit, not a counter, so one enable after two disables turns interrupts
  // back on.
  cpu_disable_interrupts();  // does not nest
  test_uart_send(com, "hold");
  pc_settle();
  EXPECT_EQ(handler_calls, 0);
  EXPECT_FALSE(cpu_interrupts_enabled());
  cpu_enable_interrupts();
  EXPECT_TRUE(cpu_interrupts_enabled());
  // Checked with no further pc_settle: the pending interrupt is taken inside
  // cpu_enable_interrupts.
  EXPECT_EQ(received, "hold") << "taken right after STI";
}

TEST_F(DeliveryFixture, RtsLowHoldsTheHostBack) {
  com = test_uart_map(COM1, 4);
  open_port(COM1, 4, com1_handler);
  // Dropping RTS takes the FIFO's room away, so the far end keeps all 100 bytes unsent.
  io_out(COM1 + UART_MCR, MCR_OUT2);  // RTS low
  test_uart_send(com, std::string(100, 'r'));
  pc_settle();
  EXPECT_EQ(received, "");
  EXPECT_EQ(test_uart_unsent(com), 100u);
  io_out(COM1 + UART_MCR, MCR_OUT2 | MCR_RTS);
  pc_settle();
  EXPECT_EQ(received, std::string(100, 'r'));
}

// No port is opened and no interrupt is needed: bytes written to THR go out when pc_settle runs
// the machine.
TEST_F(DeliveryFixture, TransmittedBytesReachTheFarEnd) {
  com = test_uart_map(COM1, 4);
  for (char c : std::string("ATZ\r")) io_out(COM1, static_cast<uint8_t>(c));
  pc_settle();
  EXPECT_EQ(test_uart_take_transmitted(com), "ATZ\r");
}

// Priority: IRQ 3 is served before IRQ 4, and an IRQ 3 in service holds IRQ 4
// off until its EOI.
std::string order;
// Reads COM2's RBR to clear its source but sends no EOI, leaving IRQ 3 in service.
void irq3_handler() {
  order += '3';
  io_in(0x2F8);
}
void irq4_handler() {
  order += '4';
  io_in(COM1);
  io_out(PIC_COMMAND_PORT, PIC_EOI);
}

TEST_F(DeliveryFixture, HigherPriorityFirstAndLowerWaitsForEoi) {
  order.clear();
  com = test_uart_map(COM1, 4, UART_16450);
  TestUart* com2 = test_uart_map(0x2F8, 3, UART_16450);
  // Both ports are opened under CLI, so both requests are pending before either is served.
  cpu_disable_interrupts();
  open_port(COM1, 4, irq4_handler);
  open_port(0x2F8, 3, irq3_handler);
  test_uart_send(com, "a");
  test_uart_send(com2, "b");
  pc_settle();
  cpu_enable_interrupts();
  EXPECT_EQ(order, "3") << "IRQ 3 never sent EOI, IRQ 4 must wait";
  // This EOI, sent in place of the IRQ 3 handler's missing one, releases IRQ 4.
  io_out(PIC_COMMAND_PORT, PIC_EOI);
  pc_settle();
  EXPECT_EQ(order, "34");
  test_uart_unmap(com2);
}

// Multi-port boards: four UARTs on IRQ 5; the handler asks the status port
// which one to serve, one per interrupt, as a shared driver handler does.
constexpr uint16_t BOARD_BASES[4] = {0x100, 0x108, 0x110, 0x118};
constexpr uint16_t STATUS_PORT = 0x140;
// Set by the multi-port test loop before the board is mapped.
MultiportKind board_kind;

// Port-select boards give a port number in the low three bits. Bit-mask boards give a 16-bit mask
// from the status port and STATUS_PORT + 0x40, and the lowest set bit is served. With mask 0x0A,
// port 1 comes first.
void board_handler() {
  int port = -1;
  if (board_kind == MULTIPORT_PORT_SELECT) {
    port = io_in(STATUS_PORT) & 7;
  } else {
    uint16_t mask = static_cast<uint16_t>(io_in(STATUS_PORT) | io_in(STATUS_PORT + 0x40) << 8);
    for (int bit = 0; bit < 16 && port < 0; ++bit) {
      if (mask & (1u << bit)) port = bit;
    }
  }
  // A number outside 0 to 3, such as 7 from an idle 0xFF, drains nothing, but the EOI is still
  // sent.
  if (port >= 0 && port < 4) {
    served.push_back(port);
    drain(BOARD_BASES[port]);
  }
  io_out(PIC_COMMAND_PORT, PIC_EOI);
}

TEST_F(DeliveryFixture, MultiportBoardTellsWhichUartToServe) {
  for (MultiportKind kind : {MULTIPORT_PORT_SELECT, MULTIPORT_BIT_MASK}) {
    SCOPED_TRACE(kind);
    board_kind = kind;
    served.clear();
    received.clear();
    TestUart* coms[4];
    Uart* uarts[4];
    for (int i = 0; i < 4; ++i) {
      coms[i] = test_uart_map(BOARD_BASES[i], 5);
      uarts[i] = coms[i]->uart;
    }
    MultiportBoard* board = multiport_board_map(kind, STATUS_PORT, uarts, 4);
    // Idle reads differ: 0xFF for port-select and 0x00 for bit-mask.
    EXPECT_EQ(io_in(STATUS_PORT), kind == MULTIPORT_PORT_SELECT ? 0xFF : 0x00) << "nothing pending";
    cpu_disable_interrupts();
    for (int i = 0; i < 4; ++i) open_port(BOARD_BASES[i], 5, board_handler, 0x01);
    test_uart_send(coms[3], "d");
    test_uart_send(coms[1], "b");
    pc_settle();  // bytes reach the FIFOs, interrupts wait for STI
    if (kind == MULTIPORT_BIT_MASK) {
      // Ports 1 and 3 pending set bits 1 and 3, giving 0x0A in the low byte and nothing in the
      // high byte.
      EXPECT_EQ(io_in(STATUS_PORT), 0x0A);
      EXPECT_EQ(io_in(STATUS_PORT + 0x40), 0x00);
    } else {
      // Port-select names one pending port, here the lowest, 1.
      EXPECT_EQ(io_in(STATUS_PORT), 1);
    }
    cpu_enable_interrupts();
    EXPECT_EQ(served, (std::vector<int>{1, 3})) << "the shared line stays up until every UART is served";
    EXPECT_EQ(received, "bd");
    multiport_board_unmap(board);
    for (TestUart* c : coms) test_uart_unmap(c);
  }
}

bool break_seen_disabled = false;
// Records whether interrupts were disabled while the handler ran.
void break_handler() { break_seen_disabled = !cpu_interrupts_enabled(); }

TEST_F(DeliveryFixture, VectorsAndSoftwareInterrupts) {
  EXPECT_EQ(dos_get_vector(VECTOR_CTRL_BREAK), nullptr);
  dos_set_vector(VECTOR_CTRL_BREAK, break_handler);
  EXPECT_EQ(dos_get_vector(VECTOR_CTRL_BREAK), &break_handler);
  raise_software_interrupt(VECTOR_CTRL_BREAK);
  EXPECT_TRUE(break_seen_disabled);
  // After a software interrupt the flag is back to enabled.
  EXPECT_TRUE(cpu_interrupts_enabled());
  raise_software_interrupt(0x60);  // nothing installed: nothing happens
}

}  // namespace
