#include "platform/machine/uart.h"

#include <algorithm>
#include <cassert>

#include "platform/base/host_time.h"
#include "platform/machine/hardware_events.h"
#include "platform/machine/io_bus.h"
#include "platform/machine/pic.h"
#include "platform/base/spin_lock.h"

namespace {

constexpr uint8_t TRIGGER_LEVELS[4] = {1, 4, 8, 14};
constexpr uint8_t LINE_ERROR_BITS = LSR_OE | LSR_PE | LSR_FE | LSR_BI;
// Marks FIFO activity by a program read whose time the next timeout check
// fills in.
constexpr int64_t READ_SINCE_CHECK = INT64_MIN;
// A divisor the UART holds before anyone programs it (9600 baud).
constexpr uint16_t POWER_ON_DIVISOR = 12;

}  // namespace

struct Uart {
  SpinLock lock;
  UartModel model = UART_16550A;
  IoDevice device{};
  bool mapped = false;
  uint8_t irq = 0;

  // Receive FIFO (capacity 1, the holding register, while the FIFO is off).
  uint8_t rx_bytes[UART_FIFO_BYTES] = {};
  uint8_t rx_errors[UART_FIFO_BYTES] = {};
  uint8_t rx_head = 0;
  uint8_t rx_count = 0;
  uint8_t rx_error_bytes = 0;  // bytes in the FIFO that carry an error (LSR bit 7)
  uint8_t rbr_last = 0;  // what RBR reads when nothing waits
  bool timeout_pending = false;
  int64_t fifo_activity_ns = 0;

  uint8_t ier = 0;
  uint8_t lcr = 0;
  uint8_t mcr = 0;
  uint8_t scr = 0;
  uint8_t dll = POWER_ON_DIVISOR;
  uint8_t dlm = 0;
  bool fifo_on = false;
  uint8_t trigger = 1;
  uint8_t line_errors = 0;   // OE PE FE BI until the LSR is read
  uint8_t modem_inputs = 0;  // far end's CTS DSR RI DCD
  uint8_t msr_lines = 0;     // as the MSR shows them (loop-back or far end)
  uint8_t msr_delta = 0;
  bool thre_pending = false;  // the THRE interrupt latch

  uint8_t tx[UART_TX_BUFFER_BYTES] = {};
  size_t tx_head = 0;
  size_t tx_count = 0;

  UartLineSettings settings{POWER_ON_DIVISOR, 0, 0};
  uint32_t settings_generation = 0;

  uint8_t iir = IIR_NONE;
  bool output = false;
};

namespace {

bool in_loop_back(const Uart& u) { return (u.mcr & MCR_LOOP) != 0; }
size_t rx_capacity(const Uart& u) { return u.fifo_on ? UART_FIFO_BYTES : 1; }
bool thr_empty(const Uart& u) { return u.tx_count < UART_TX_BUFFER_BYTES; }

// Loop-back feeds RTS->CTS, DTR->DSR, OUT1->RI, OUT2->DCD.
uint8_t loop_back_lines(uint8_t mcr) {
  return static_cast<uint8_t>(((mcr & MCR_DTR) << 5) | ((mcr & MCR_RTS) << 3) |
                              ((mcr & MCR_OUT1) << 4) | ((mcr & MCR_OUT2) << 4));
}

void show_modem_lines(Uart& u, uint8_t lines) {
  uint8_t changed = u.msr_lines ^ lines;
  if (changed & MSR_CTS) u.msr_delta |= MSR_DCTS;
  if (changed & MSR_DSR) u.msr_delta |= MSR_DDSR;
  if (changed & MSR_DCD) u.msr_delta |= MSR_DDCD;
  if ((u.msr_lines & MSR_RI) && !(lines & MSR_RI)) u.msr_delta |= MSR_TERI;  // trailing edge only
  u.msr_lines = lines;
}

// The byte now at the top of the FIFO reports its errors in the LSR.
void top_reports_errors(Uart& u) {
  if (u.rx_count) u.line_errors |= u.rx_errors[u.rx_head];
}

void clear_rx(Uart& u) {
  u.rx_head = 0;
  u.rx_count = 0;
  u.rx_error_bytes = 0;
  u.timeout_pending = false;
}

void push_rx(Uart& u, uint8_t byte, uint8_t errors, int64_t now_ns) {
  u.fifo_activity_ns = now_ns;
  u.timeout_pending = false;
  size_t capacity = rx_capacity(u);
  if (u.rx_count == capacity) {
    u.line_errors |= LSR_OE;
    // Without a FIFO the new character overwrites the holding register; with
    // one, the character in the shift register is lost and the FIFO kept.
    if (!u.fifo_on) {
      u.rx_bytes[u.rx_head] = byte;
      u.rx_errors[u.rx_head] = errors & (LSR_PE | LSR_FE | LSR_BI);
      u.rx_error_bytes = u.rx_errors[u.rx_head] ? 1 : 0;
      u.line_errors |= u.rx_errors[u.rx_head];
    }
    return;
  }
  size_t slot = (u.rx_head + u.rx_count) % UART_FIFO_BYTES;
  u.rx_bytes[slot] = byte;
  u.rx_errors[slot] = errors & (LSR_PE | LSR_FE | LSR_BI);
  if (u.rx_errors[slot]) ++u.rx_error_bytes;
  ++u.rx_count;
  if (u.rx_count == 1) top_reports_errors(u);
}

uint8_t pop_rx(Uart& u) {
  if (u.rx_count == 0) return u.rbr_last;
  uint8_t byte = u.rx_bytes[u.rx_head];
  if (u.rx_errors[u.rx_head]) --u.rx_error_bytes;
  u.rx_head = static_cast<uint8_t>((u.rx_head + 1) % UART_FIFO_BYTES);
  --u.rx_count;
  u.rbr_last = byte;
  u.timeout_pending = false;
  u.fifo_activity_ns = READ_SINCE_CHECK;  // the timeout check takes the time (no clock read per byte)
  top_reports_errors(u);
  return byte;
}

// The one place that computes the interrupt identification (IIR, by the
// sources' priority) and the interrupt output the 8259 sees. Runs at the end
// of every access, with the lock held.
void compute_interrupt_identification(Uart& u) {
  uint8_t id = IIR_NONE;
  bool rx_ready = u.rx_count && (!u.fifo_on || u.rx_count >= u.trigger);
  if ((u.ier & IER_LINE_STATUS) && (u.line_errors & LINE_ERROR_BITS)) {
    id = IIR_LINE_STATUS;
  } else if ((u.ier & IER_RX_DATA) && rx_ready) {
    id = IIR_RX_DATA;
  } else if ((u.ier & IER_RX_DATA) && u.fifo_on && u.timeout_pending && u.rx_count) {
    id = IIR_RX_TIMEOUT;
  } else if ((u.ier & IER_THRE) && u.thre_pending) {
    id = IIR_THRE;
  } else if ((u.ier & IER_MODEM) && u.msr_delta) {
    id = IIR_MODEM;
  }
  u.iir = id;

  bool output = id != IIR_NONE && (u.mcr & MCR_OUT2) && !in_loop_back(u);
  if (output != u.output) {
    u.output = output;
    if (u.mapped) output ? pic_line_up(u.irq) : pic_line_down(u.irq);
  }
}

// The one place that computes what the host line must follow: speed and
// frame from the divisor and LCR as they stand while DLAB is clear, DTR and
// RTS as driven onto the wire. They depend only on LCR, DLL, DLM and MCR, so
// this runs after every register write (with the lock held), and the
// generation moves only when something changed.
void compute_host_line_settings(Uart& u) {
  UartLineSettings next = u.settings;
  next.outputs = in_loop_back(u) ? 0 : static_cast<uint8_t>(u.mcr & (MCR_DTR | MCR_RTS));
  if (!(u.lcr & LCR_DLAB)) {
    next.divisor = static_cast<uint16_t>(u.dlm << 8 | u.dll);
    next.lcr = u.lcr;
  }
  if (next.divisor != u.settings.divisor || next.lcr != u.settings.lcr ||
      next.outputs != u.settings.outputs) {
    u.settings = next;
    ++u.settings_generation;
  }
}

// A register read; *changed tells whether it changed anything the interrupt
// identification depends on (taking a byte, acknowledging THRE, clearing
// line errors or modem deltas), so that reads which change nothing (LSR
// polled between the bytes, above all) need no recomputation.
uint8_t read_register(Uart& u, uint8_t offset, bool* changed) {
  const uint8_t reg = offset & 7;
  const bool dlab = u.lcr & LCR_DLAB;
  // The receive path's two registers first, before the jump table: a handler
  // reads them for every byte.
  if (reg == UART_RBR && !dlab) {
    *changed = u.rx_count != 0;
    return pop_rx(u);
  }
  if (reg == UART_LSR) {
    uint8_t value = u.line_errors;
    if (u.rx_count) value |= LSR_DR;
    if (thr_empty(u)) value |= LSR_THRE;
    if (u.tx_count == 0) value |= LSR_TEMT;
    if (u.fifo_on && u.rx_error_bytes) value |= LSR_FIFO_ERROR;
    *changed = u.line_errors != 0;
    u.line_errors = 0;
    return value;
  }
  *changed = false;
  switch (reg) {
    case 0:
      return u.dll;
    case 1:
      return dlab ? u.dlm : u.ier;
    case 2: {
      uint8_t value = u.iir;
      if (u.iir == IIR_THRE) {
        u.thre_pending = false;  // reading IIR acknowledges THRE
        *changed = true;
      }
      return u.fifo_on ? static_cast<uint8_t>(value | IIR_FIFO_ON) : value;
    }
    case 3:
      return u.lcr;
    case 4:
      return u.mcr;
    case 6: {
      uint8_t value = u.msr_lines | u.msr_delta;
      *changed = u.msr_delta != 0;
      u.msr_delta = 0;
      return value;
    }
    default:
      return u.model == UART_8250 ? 0xFF : u.scr;  // the 8250 has no scratch register
  }
}

void write_register(Uart& u, uint8_t offset, uint8_t value) {
  bool dlab = u.lcr & LCR_DLAB;
  switch (offset & 7) {
    case 0:
      if (dlab) {
        u.dll = value;
      } else if (in_loop_back(u)) {
        push_rx(u, value, 0, host_now_ns());
        u.thre_pending = true;
      } else if (thr_empty(u)) {
        u.tx[(u.tx_head + u.tx_count) % UART_TX_BUFFER_BYTES] = value;
        ++u.tx_count;
        // The byte moves on to the host at once, so THR is empty again unless
        // the host has stopped taking bytes.
        u.thre_pending = thr_empty(u);
      }
      break;
    case 1:
      if (dlab) {
        u.dlm = value;
      } else {
        // Enabling the THRE interrupt while THR is empty raises it at once.
        if ((value & IER_THRE) && !(u.ier & IER_THRE) && thr_empty(u)) u.thre_pending = true;
        u.ier = value & (IER_RX_DATA | IER_THRE | IER_LINE_STATUS | IER_MODEM);
      }
      break;
    case 2:
      if (u.model == UART_16550A) {
        bool on = value & FCR_ENABLE;
        if (on != u.fifo_on) clear_rx(u);  // switching the FIFO mode empties it
        u.fifo_on = on;
        if (on) {
          if (value & FCR_CLEAR_RX) clear_rx(u);
          // FCR_CLEAR_TX has nothing to clear: transmitted bytes go to the
          // host at once. FCR_DMA_MODE has no DMA to steer.
          u.trigger = TRIGGER_LEVELS[(value & FCR_TRIGGER) >> FCR_TRIGGER_SHIFT];
        }
      }
      break;
    case 3:
      u.lcr = value;
      break;
    case 4:
      u.mcr = value & (MCR_DTR | MCR_RTS | MCR_OUT1 | MCR_OUT2 | MCR_LOOP);
      show_modem_lines(u, in_loop_back(u) ? loop_back_lines(u.mcr) : u.modem_inputs);
      break;
    case 7:
      u.scr = value;
      break;
    default:
      break;  // LSR and MSR writes are factory test modes
  }
}

uint8_t device_read(void* context, uint16_t offset) {
  return uart_read(static_cast<Uart*>(context), static_cast<uint8_t>(offset));
}

void device_write(void* context, uint16_t offset, uint8_t value) {
  uart_write(static_cast<Uart*>(context), static_cast<uint8_t>(offset), value);
}

// UARTs whose lock this thread holds across many accesses (uart_hold).
constexpr int MAX_HELD = 16;
thread_local Uart* held[MAX_HELD];
thread_local int held_count = 0;

bool held_here(const Uart* uart) {
  for (int i = 0; i < held_count; ++i) {
    if (held[i] == uart) return true;
  }
  return false;
}

// Takes the UART's lock for one access, unless this thread holds it already.
struct UartGuard {
  Uart* uart;  // nullptr when the thread holds the UART (uart_hold)
  explicit UartGuard(Uart* u) : uart(held_here(u) ? nullptr : u) {
    if (uart) uart->lock.lock();
  }
  bool held_by_thread() const { return uart == nullptr; }
  ~UartGuard() {
    if (uart) uart->lock.unlock();
  }
  UartGuard(const UartGuard&) = delete;
  UartGuard& operator=(const UartGuard&) = delete;
};

}  // namespace

void uart_hold(Uart* uart) {
  assert(held_count < MAX_HELD && !held_here(uart));
  uart->lock.lock();
  held[held_count++] = uart;
}

void uart_release(Uart* uart) {
  for (int i = 0; i < held_count; ++i) {
    if (held[i] == uart) {
      held[i] = held[--held_count];
      uart->lock.unlock();
      return;
    }
  }
}

uint8_t uart_irq(const Uart* uart) { return uart->irq; }

Uart* uart_create(UartModel model) {
  Uart* u = new Uart;
  u->model = model;
  u->device = IoDevice{device_read, device_write, u, 0};
  UartGuard guard(u);
  compute_interrupt_identification(*u);
  compute_host_line_settings(*u);
  return u;
}

void uart_destroy(Uart* uart) {
  if (!uart) return;
  assert(!uart->mapped);
  delete uart;
}

void uart_map(Uart* uart, uint16_t base, uint8_t irq) {
  {
    UartGuard guard(uart);
    assert(!uart->mapped);
    uart->device.base = base;
    uart->irq = irq & 7;
    uart->mapped = true;
    if (uart->output) pic_line_up(uart->irq);
  }
  io_map(&uart->device, 8);
}

void uart_unmap(Uart* uart) {
  io_unmap(&uart->device, 8);
  UartGuard guard(uart);
  if (!uart->mapped) return;
  if (uart->output) pic_line_down(uart->irq);
  uart->mapped = false;
}

uint8_t uart_read(Uart* uart, uint8_t offset) {
  uint8_t value;
  bool frees_room;
  {
    UartGuard guard(uart);
    bool changed;
    value = read_register(*uart, offset, &changed);
    if (changed) compute_interrupt_identification(*uart);
    // A polled read that takes a byte makes FIFO room for bytes the host
    // holds; other reads only lower the interrupt line, which needs no
    // service. A handler's reads (the UART held for its run) are made on
    // the thread that services the lines, which looks at the room after it.
    frees_room = changed && (offset & 7) == UART_RBR && !guard.held_by_thread();
  }
  if (frees_room) hardware_state_changed();
  return value;
}

void uart_write(Uart* uart, uint8_t offset, uint8_t value) {
  {
    UartGuard guard(uart);
    write_register(*uart, offset, value);
    compute_interrupt_identification(*uart);
    compute_host_line_settings(*uart);
  }
  hardware_state_changed();
}

size_t uart_rx_room(Uart* uart) {
  UartGuard guard(uart);
  if (!(uart->settings.outputs & MCR_RTS)) return 0;
  return rx_capacity(*uart) - uart->rx_count;
}

void uart_rx_deliver(Uart* uart, const uint8_t* bytes, size_t count, int64_t now_ns) {
  UartGuard guard(uart);
  Uart& u = *uart;
  // What fits goes in as one block of bytes without errors, the FIFO
  // activity stamped once; anything beyond the room overruns as on the wire.
  const size_t fits = std::min(count, rx_capacity(u) - u.rx_count);
  for (size_t i = 0; i < fits; ++i) {
    const size_t slot = (u.rx_head + u.rx_count + i) % UART_FIFO_BYTES;
    u.rx_bytes[slot] = bytes[i];
    u.rx_errors[slot] = 0;
  }
  if (fits) {
    u.rx_count = static_cast<uint8_t>(u.rx_count + fits);
    u.fifo_activity_ns = now_ns;
    u.timeout_pending = false;
  }
  for (size_t i = fits; i < count; ++i) push_rx(u, bytes[i], 0, now_ns);
  compute_interrupt_identification(u);
}

void uart_rx_wire(Uart* uart, uint8_t byte, uint8_t errors, int64_t now_ns) {
  UartGuard guard(uart);
  if (!in_loop_back(*uart)) push_rx(*uart, byte, errors, now_ns);  // loop-back cuts the wire off
  compute_interrupt_identification(*uart);
}

void uart_set_modem_inputs(Uart* uart, uint8_t lines) {
  UartGuard guard(uart);
  uart->modem_inputs = lines & 0xF0;
  if (!in_loop_back(*uart)) show_modem_lines(*uart, uart->modem_inputs);
  compute_interrupt_identification(*uart);
}

void uart_report_line_errors(Uart* uart, uint8_t errors) {
  UartGuard guard(uart);
  if (!in_loop_back(*uart)) uart->line_errors |= errors & LINE_ERROR_BITS;  // loop-back cuts the wire off
  compute_interrupt_identification(*uart);
}

size_t uart_take_tx(Uart* uart, uint8_t* out, size_t max) {
  UartGuard guard(uart);
  bool was_full = !thr_empty(*uart);
  size_t n = std::min(max, uart->tx_count);
  for (size_t i = 0; i < n; ++i) {
    out[i] = uart->tx[uart->tx_head];
    uart->tx_head = (uart->tx_head + 1) % UART_TX_BUFFER_BYTES;
  }
  uart->tx_count -= n;
  if (was_full && n) uart->thre_pending = true;
  compute_interrupt_identification(*uart);
  return n;
}

size_t uart_tx_waiting(Uart* uart) {
  UartGuard guard(uart);
  return uart->tx_count;
}

UartLineSettings uart_line_settings(Uart* uart, uint32_t* generation) {
  UartGuard guard(uart);
  if (generation) *generation = uart->settings_generation;
  return uart->settings;
}

UartFrame uart_frame(uint8_t lcr) {
  UartFrame frame{};
  frame.data_bits = static_cast<uint8_t>(5 + (lcr & LCR_WORD_LENGTH));
  // The stop-bit select gives one and a half stop bits with 5-bit words.
  frame.stop_halves = !(lcr & LCR_TWO_STOP_BITS) ? 2 : (frame.data_bits == 5 ? 3 : 4);
  if (!(lcr & LCR_PARITY_ENABLE)) {
    frame.parity = UART_PARITY_NONE;
  } else if (lcr & LCR_STICK_PARITY) {
    frame.parity = (lcr & LCR_EVEN_PARITY) ? UART_PARITY_SPACE : UART_PARITY_MARK;
  } else {
    frame.parity = (lcr & LCR_EVEN_PARITY) ? UART_PARITY_EVEN : UART_PARITY_ODD;
  }
  frame.break_on = lcr & LCR_BREAK;
  return frame;
}

uint32_t uart_baud(uint16_t divisor) { return 115200u / (divisor ? divisor : 65536u); }

int64_t uart_char_time_ns(const UartLineSettings& settings) {
  int64_t divisor = settings.divisor ? settings.divisor : 65536;
  UartFrame frame = uart_frame(settings.lcr);
  int64_t parity_bits = frame.parity == UART_PARITY_NONE ? 0 : 1;
  int64_t halves = 2 * (1 + frame.data_bits + parity_bits) + frame.stop_halves;
  return halves * divisor * 1000000000 / (2 * 115200);
}

bool uart_check_timeout(Uart* uart, int64_t now_ns, int64_t* deadline_ns) {
  UartGuard guard(uart);
  Uart& u = *uart;
  if (!u.fifo_on || !u.rx_count || u.timeout_pending) return false;
  if (u.fifo_activity_ns == READ_SINCE_CHECK) u.fifo_activity_ns = now_ns;
  int64_t due = u.fifo_activity_ns + 4 * uart_char_time_ns(u.settings);
  if (now_ns >= due) {
    u.timeout_pending = true;
    compute_interrupt_identification(u);
    return false;
  }
  *deadline_ns = std::min(*deadline_ns, due);
  return true;
}

void uart_expire_timeout(Uart* uart) {
  UartGuard guard(uart);
  if (!uart->fifo_on || !uart->rx_count || uart->timeout_pending) return;
  uart->timeout_pending = true;
  compute_interrupt_identification(*uart);
}

bool uart_interrupt_output(Uart* uart) {
  UartGuard guard(uart);
  return uart->output;
}
