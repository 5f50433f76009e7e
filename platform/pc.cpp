/*
 * Powers the virtual PC's four standard COM ports. pc_power_on reads the environment, maps a
 * placeholder device at each COM address not set to none, and starts the interrupt thread. The
 * first access through a placeholder opens the host line under that slot's mutex, puts a UART in
 * the placeholder's place, and then repeats the access so it reaches whatever is now mapped there.
 * pc_power_off stops the thread, then flushes, closes and frees each opened line and UART.
 * pc_reset also resets the 8259, the vectors, the far heap and the clock.
 */
#include "platform/pc.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/bios/bios_clock.h"
#include "platform/lines/host_line.h"
#include "platform/base/host_time.h"
#include "platform/cpu/interrupt_thread.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/io_bus.h"
#include "platform/machine/memory.h"
#include "platform/machine/pic.h"
#include "platform/machine/uart.h"

namespace {

struct StandardCom {
  uint16_t base;
  uint8_t irq;
  const char* variable;
  const char* default_path;
};

// Index i is COM i+1, which slot.number and every STANDARD_COMS[number - 1] lookup rely on. COM1
// and COM3 share IRQ 4, and COM2 and COM4 share IRQ 3.
constexpr StandardCom STANDARD_COMS[4] = {
    {0x3F8, 4, "QUARNEL_COM1", "/dev/ttyS0"},
    {0x2F8, 3, "QUARNEL_COM2", "/dev/ttyS1"},
    {0x3E8, 4, "QUARNEL_COM3", "/dev/ttyS2"},
    {0x2E8, 3, "QUARNEL_COM4", "/dev/ttyS3"},
};

struct UartModelName {
  const char* name;
  UartModel model;
};

// Names are matched case-insensitively in this order, and "16550" is an alias. pc_com_line reports
// the first name listed for a model, so a 16550A always shows as "16550a".
constexpr UartModelName UART_MODEL_NAMES[] = {
    {"16550a", UART_16550A}, {"16550", UART_16550A}, {"16450", UART_16450}, {"8250", UART_8250}};

// A standard COM address whose host line has not been opened yet: the first
// access opens it and puts the UART in its place (or leaves the slot empty).
struct ComSlot {
  // Zero marks a slot pc_power_on never filled in, and pc_com_line and opened_line skip such
  // slots.
  int number = 0;  // 1..4
  IoDevice placeholder{};
  std::mutex opening;
  // Set even when opening fails, so a failed line is reported once and not retried until power off
  // clears it.
  bool opened = false;
  Uart* uart = nullptr;
  HostLine* line = nullptr;
  UartModel model = UART_16550A;
  const char* line_setting = nullptr;  // the QUARNEL_COMn value
};

ComSlot com_slots[4];
bool powered = false;

UartModel model_from_environment() {
  const char* text = std::getenv("QUARNEL_UART");
  if (!text || !*text) return UART_16550A;
  for (const UartModelName& entry : UART_MODEL_NAMES) {
    if (strcasecmp(text, entry.name) == 0) return entry.model;
  }
  std::fprintf(stderr, "QUARNEL_UART=%s is not a UART model (16550a, 16450 or 8250); using 16550a\n", text);
  return UART_16550A;
}

// Runs under slot.opening. The placeholder is unmapped before the UART is mapped at the same eight
// ports, and on failure nothing is mapped, so the address stays empty.
void open_slot(ComSlot& slot) {
  const StandardCom& com = STANDARD_COMS[slot.number - 1];
  char reason[256];
  HostLine* line = host_line_open(slot.line_setting, reason, sizeof reason);
  io_unmap(&slot.placeholder, 8);
  if (!line) {
    std::fprintf(stderr, "COM%d (%s): %s; set %s to the serial line to use (a tty path, tcp:HOST:PORT, "
                 "rfc2217:HOST:PORT, replay:PATH or none)\n", slot.number, slot.line_setting, reason, com.variable);
    return;
  }
  slot.line = line;
  slot.uart = uart_create(slot.model);
  // The host side takes the UART's power-on state (modem lines read, outputs
  // set) before the program's access goes on.
  int64_t deadline = INT64_MAX;
  host_line_service(line, slot.uart, host_now_ns(), &deadline);
  uart_map(slot.uart, com.base, com.irq);
  irq_thread_attach(slot.uart, line);
}

void open_once(ComSlot& slot) {
  std::lock_guard guard(slot.opening);
  // Set whatever open_slot achieved, so later accesses skip the opening attempt.
  if (!slot.opened) open_slot(slot);
  slot.opened = true;
}

ComSlot& slot_of(void* context) { return *static_cast<ComSlot*>(context); }

uint8_t placeholder_read(void* context, uint16_t offset) {
  ComSlot& slot = slot_of(context);
  open_once(slot);
  // The placeholder is no longer mapped, so this io_in goes to the UART or to an empty port. For
  // example, offset 5 on COM2 reads port 0x2FD.
  return io_in(static_cast<uint16_t>(STANDARD_COMS[slot.number - 1].base + offset));
}

void placeholder_write(void* context, uint16_t offset, uint8_t value) {
  ComSlot& slot = slot_of(context);
  open_once(slot);
  io_out(static_cast<uint16_t>(STANDARD_COMS[slot.number - 1].base + offset), value);
}

}  // namespace

void pc_power_on() {
  if (powered) return;
  powered = true;
  // exit() from anywhere still gives the host lines back as they were found.
  static bool power_off_registered = false;
  // The static flag keeps the atexit registration to one, however often power is cycled.
  if (!power_off_registered) {
    std::atexit(pc_power_off);
    power_off_registered = true;
  }
  pic_reset();
  UartModel model = model_from_environment();
  for (int i = 0; i < 4; ++i) {
    ComSlot& slot = com_slots[i];
    const StandardCom& com = STANDARD_COMS[i];
    slot.number = i + 1;
    slot.model = model;
    const char* setting = std::getenv(com.variable);
    slot.line_setting = setting && *setting ? setting : com.default_path;
    // A slot set to none keeps its number and setting for pc_com_line but gets no placeholder, so
    // its ports stay unmapped.
    if (strcasecmp(slot.line_setting, "none") == 0) continue;
    slot.placeholder = IoDevice{placeholder_read, placeholder_write, &slot, com.base};
    io_map(&slot.placeholder, 8);
  }
  irq_thread_start();
}

bool pc_com_line(uint16_t base_address, PcComLine& line) {
  for (const ComSlot& slot : com_slots) {
    if (slot.number == 0 || STANDARD_COMS[slot.number - 1].base != base_address) continue;
    const char* setting = slot.line_setting;
    // Prefixes are tested in this order, and any other setting counts as a tty path.
    const char* kind = strcasecmp(setting, "none") == 0         ? "none"
                       : strncasecmp(setting, "tcp:", 4) == 0     ? "tcp"
                       : strncasecmp(setting, "rfc2217:", 8) == 0 ? "rfc2217"
                       : strncasecmp(setting, "replay:", 7) == 0  ? "replay"
                                                                  : "tty";
    const char* model = "16550a";
    for (const UartModelName& entry : UART_MODEL_NAMES)
      if (entry.model == slot.model) {
        model = entry.name;
        break;
      }
    line = {slot.number, setting, kind, model};
    return true;
  }
  return false;
}

namespace {

// The opened line at a standard COM address, or nullptr.
HostLine* opened_line(uint16_t base_address) {
  for (ComSlot& slot : com_slots) {
    if (slot.number == 0 || STANDARD_COMS[slot.number - 1].base != base_address) continue;
    // Taking the mutex waits out an open in progress on another thread, so the line is seen only
    // once it is complete.
    std::lock_guard guard(slot.opening);
    return slot.line;
  }
  return nullptr;
}

}  // namespace

bool pc_com_line_event(uint16_t base_address, HostLineEvent& event) {
  HostLine* line = opened_line(base_address);
  return line != nullptr && host_line_take_event(line, event);
}

HostLineStatus pc_com_line_status(uint16_t base_address) {
  HostLine* line = opened_line(base_address);
  return line != nullptr ? host_line_status(line) : HostLineStatus{};
}

void pc_power_off() {
  if (!powered) return;
  irq_thread_stop();
  for (ComSlot& slot : com_slots) {
    io_unmap(&slot.placeholder, 8);
    if (slot.uart) {
      irq_thread_detach(slot.uart);
      // uart_destroy asserts that the UART is unmapped, so uart_unmap must come before it.
      // Unmapping first also stops program accesses before the final service.
      uart_unmap(slot.uart);
      int64_t deadline = INT64_MAX;
      host_line_service(slot.line, slot.uart, host_now_ns(), &deadline);  // last MCR and bytes out
      host_line_close(slot.line);  // restores the tty; DTR drops on close
      uart_destroy(slot.uart);
      slot.uart = nullptr;
      slot.line = nullptr;
    }
    // Cleared so the next power on opens the line again on its first access.
    slot.opened = false;
  }
  powered = false;
}

void pc_reset() {
  pc_power_off();
  // pc_power_off returns early when not powered, so the thread is stopped here in that case too.
  irq_thread_stop();
  pic_reset();
  interrupt_vectors_reset();
  far_heap_reset(CONVENTIONAL_MEMORY_BYTES);
  bios_clock_use_host_clock();
}
