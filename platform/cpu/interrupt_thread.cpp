#include "platform/cpu/interrupt_thread.h"

#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/lines/host_line.h"
#include "platform/base/host_time.h"
#include "platform/cpu/wake.h"
#include "platform/machine/hardware_events.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/pic.h"
#include "platform/machine/uart.h"

namespace {

struct Wire {
  Uart* uart;
  HostLine* line;
  uint32_t events_seen = 0;  // the line's events the program was woken for
};

std::mutex wiring_lock;
std::vector<Wire> wiring;

std::thread interrupt_thread;
std::atomic<bool> running{false};
std::atomic<bool> stop_requested{false};
std::atomic<uint64_t> kicks{0};
std::atomic<bool> sleeping{false};
int wake_fd = -1;
thread_local bool is_servicer = false;

std::mutex idle_lock;
std::condition_variable idle_changed;
uint64_t idle_after_kick = 0;  // the latest kick count after which a pass found nothing to do

// How long the thread waits for a program that has interrupts disabled
// before it looks at its host lines again.
constexpr int64_t CPU_WAIT_NS = 1000000;
// No deadline: the thread sleeps until a host line, a kick or a wake needs it.
constexpr int64_t NO_DEADLINE = INT64_MAX;
// Handlers run back to back before host lines are looked at again.
constexpr int HANDLERS_PER_PASS = 64;
// The main thread is woken after this many handler runs, or sooner when the
// interrupt thread runs out of work: one wake per interrupt would cost a
// context switch per FIFO load.
constexpr int HANDLERS_PER_WAKE = 64;
// Bytes that wait in a FIFO for their character timeout will come in a
// moment: the main thread is woken once for them and for what the handler
// already queued, but never later than this after the first of those.
constexpr int64_t WAKE_DEFER_NS = 20000000;
// By hand, a handler that never clears its source would run forever; after
// this many runs without the host moving a byte the pass gives up.
constexpr int RUNAWAY_HANDLER_LIMIT = 100000;

struct ServicerScope {
  bool was = is_servicer;
  ServicerScope() { is_servicer = true; }
  ~ServicerScope() { is_servicer = was; }
};

enum Delivery { DELIVERED, NOTHING, CPU_BUSY };

// Runs the handler of the deliverable IRQ, if any, as the CPU takes an
// interrupt: flag taken, IRQ acknowledged, handler, flag released.
Delivery deliver_one(int64_t cpu_wait_ns) {
  int irq = pic_next_irq();
  if (irq < 0 || !dos_get_vector(static_cast<uint8_t>(VECTOR_IRQ_BASE + irq))) return NOTHING;
  if (!cpu_begin_interrupt(cpu_wait_ns)) return CPU_BUSY;
  irq = pic_next_irq();  // the program may have masked it while we waited
  InterruptHandler handler = irq >= 0 ? dos_get_vector(static_cast<uint8_t>(VECTOR_IRQ_BASE + irq)) : nullptr;
  if (handler) {
    // The UARTs on this IRQ stay locked for the handler's run: it reaches
    // them every few nanoseconds, and nothing else may meanwhile but a main
    // thread access made with interrupts enabled, which waits its turn.
    Uart* on_line[16];
    int count = 0;
    {
      std::lock_guard guard(wiring_lock);
      for (const Wire& wire : wiring) {
        if (uart_irq(wire.uart) == irq && count < 16) on_line[count++] = wire.uart;
      }
    }
    for (int i = 0; i < count; ++i) uart_hold(on_line[i]);
    pic_acknowledge(static_cast<uint8_t>(irq));
    handler();
    for (int i = count; i-- > 0;) uart_release(on_line[i]);
  }
  cpu_end_interrupt();
  return handler ? DELIVERED : NOTHING;
}

// Moves bytes between host lines and UARTs; true if any moved. When time is
// counted, raises character timeouts that are due and sets *timeout_armed if
// one is still to come. A line that lost or regained its host end wakes the
// program's thread, which logs it (an idle program otherwise sleeps for
// seconds).
bool service_lines(int64_t now_ns, int64_t* deadline_ns, bool count_time, bool* timeout_armed = nullptr) {
  bool moved = false;
  bool line_changed = false;
  {
    std::lock_guard guard(wiring_lock);
    for (Wire& wire : wiring) {
      if (wire.line) {
        moved |= host_line_service(wire.line, wire.uart, now_ns, deadline_ns);
        const uint32_t raised = host_line_events_raised(wire.line);
        line_changed |= raised != wire.events_seen;
        wire.events_seen = raised;
      }
      if (count_time && uart_check_timeout(wire.uart, now_ns, deadline_ns)) *timeout_armed = true;
    }
  }
  if (line_changed) pc_wake();
  return moved;
}

// By hand there is no wait that finds a line readable: every line may be.
void assume_lines_readable() {
  std::lock_guard guard(wiring_lock);
  for (const Wire& wire : wiring) {
    if (wire.line) host_line_polled(wire.line, POLLIN);
  }
}

void expire_timeouts() {
  std::lock_guard guard(wiring_lock);
  for (const Wire& wire : wiring) uart_expire_timeout(wire.uart);
}

void publish_idle(uint64_t seen_kicks) {
  {
    std::lock_guard guard(idle_lock);
    idle_after_kick = std::max(idle_after_kick, seen_kicks);
  }
  idle_changed.notify_all();
}

// Sleeps until a kick, a host line's descriptor or the deadline
// (NO_DEADLINE: no timeout), then tells each line what its wait found.
void sleep_until(int64_t deadline_ns, uint64_t seen_kicks) {
  // Kept from one sleep to the next: a busy line sleeps hundreds of times a
  // second.
  thread_local std::vector<pollfd> fds;
  thread_local std::vector<HostLine*> polled_lines;
  fds.clear();
  polled_lines.clear();
  fds.push_back(pollfd{wake_fd, POLLIN, 0});
  {
    std::lock_guard guard(wiring_lock);
    for (const Wire& wire : wiring) {
      short events = 0;
      int fd = wire.line ? host_line_poll_fd(wire.line, wire.uart, &events) : -1;
      if (fd < 0) continue;
      fds.push_back(pollfd{fd, events, 0});
      polled_lines.push_back(wire.line);
    }
  }
  sleeping.store(true);
  if (kicks.load() == seen_kicks) {
    timespec timeout{};
    if (deadline_ns != NO_DEADLINE) {
      int64_t wait_ns = std::max<int64_t>(0, deadline_ns - host_now_ns());
      timeout = timespec{static_cast<time_t>(wait_ns / 1000000000), static_cast<long>(wait_ns % 1000000000)};
    }
    ppoll(fds.data(), fds.size(), deadline_ns == NO_DEADLINE ? nullptr : &timeout, nullptr);
  }
  sleeping.store(false);
  if (fds[0].revents & POLLIN) {
    uint64_t count;
    ssize_t ignored = read(wake_fd, &count, sizeof count);
    (void)ignored;
  }
  // Only lines still wired are told (one may have been detached meanwhile).
  std::lock_guard guard(wiring_lock);
  for (size_t i = 0; i < polled_lines.size(); ++i) {
    if (fds[i + 1].revents == 0) continue;
    for (const Wire& wire : wiring) {
      if (wire.line == polled_lines[i]) host_line_polled(wire.line, fds[i + 1].revents);
    }
  }
}

void thread_main() {
  is_servicer = true;
  int handlers_since_wake = 0;
  int64_t first_unannounced_ns = 0;  // when the first handler run since the last wake happened
  while (!stop_requested.load(std::memory_order_acquire)) {
    uint64_t seen_kicks = kicks.load();
    int64_t now = host_now_ns();
    int64_t deadline = NO_DEADLINE;
    bool timeout_armed = false;
    bool progress = service_lines(now, &deadline, true, &timeout_armed);
    Delivery last = NOTHING;
    for (int i = 0; i < HANDLERS_PER_PASS; ++i) {
      last = deliver_one(CPU_WAIT_NS);
      if (last != DELIVERED) break;
      progress = true;
      if (handlers_since_wake++ == 0) first_unannounced_ns = now;
      if (handlers_since_wake >= HANDLERS_PER_WAKE) {
        pc_wake();
        handlers_since_wake = 0;
      }
    }
    if (progress) continue;
    if (handlers_since_wake) {
      // Out of work. Bytes still below the FIFO trigger come with their
      // character timeout: one wake then serves them and what is queued.
      if (!timeout_armed || now - first_unannounced_ns >= WAKE_DEFER_NS) {
        pc_wake();
        handlers_since_wake = 0;
      } else {
        deadline = std::min(deadline, first_unannounced_ns + WAKE_DEFER_NS);
      }
    }
    if (!timeout_armed) publish_idle(seen_kicks);  // bytes waiting for their timeout are not idle
    if (last == CPU_BUSY) continue;  // the wait for the flag was the sleep
    sleep_until(deadline, seen_kicks);
  }
}

}  // namespace

void irq_thread_attach(Uart* uart, HostLine* line) {
  {
    std::lock_guard guard(wiring_lock);
    wiring.push_back(Wire{uart, line});
  }
  irq_thread_kick();
}

void irq_thread_detach(Uart* uart) {
  std::lock_guard guard(wiring_lock);
  std::erase_if(wiring, [uart](const Wire& wire) { return wire.uart == uart; });
}

void irq_thread_start() {
  if (running.load()) return;
  // A program that ends with exit() while the thread runs must not have it
  // touch what static destructors are taking down.
  static bool stop_registered = false;
  if (!stop_registered) {
    std::atexit(irq_thread_stop);
    stop_registered = true;
  }
  wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  stop_requested.store(false);
  running.store(true);
  interrupt_thread = std::thread(thread_main);
}

void irq_thread_stop() {
  if (!running.load()) return;
  stop_requested.store(true);
  irq_thread_kick();
  interrupt_thread.join();
  running.store(false);
  close(wake_fd);
  wake_fd = -1;
}

int64_t irq_thread_cpu_ns() {
  if (!running.load()) return 0;
  clockid_t clock;
  timespec used;
  if (pthread_getcpuclockid(interrupt_thread.native_handle(), &clock) != 0 || clock_gettime(clock, &used) != 0) {
    return 0;
  }
  return static_cast<int64_t>(used.tv_sec) * 1000000000 + used.tv_nsec;
}

bool irq_thread_running() { return running.load(std::memory_order_acquire); }

void irq_thread_kick() {
  kicks.fetch_add(1);
  if (sleeping.load()) {
    uint64_t one = 1;
    ssize_t ignored = write(wake_fd, &one, sizeof one);
    (void)ignored;
  }
}

bool irq_thread_is_current() { return is_servicer; }

namespace {

// The device models' signals: a change seen from the program's side wakes the
// thread (its own changes it sees anyway); STI without a thread takes what is
// pending on the caller, as a lone CPU would.
void on_device_state_changed() {
  if (!irq_thread_is_current()) irq_thread_kick();
}

void on_interrupts_enabled() {
  if (!irq_thread_running()) pc_deliver_interrupts();
}

constexpr HardwareEvents DEVICE_EVENTS{on_device_state_changed, on_interrupts_enabled};
const bool events_installed = (hardware_events_install(&DEVICE_EVENTS), true);

// All the work possible now on the caller's thread, time not counted.
void run_by_hand() {
  ServicerScope scope;
  bool anything = false;
  int runaway = 0;
  for (;;) {
    // Let the host lines flow and the handlers run until both are quiet...
    for (;;) {
      int64_t deadline = NO_DEADLINE;
      assume_lines_readable();
      bool moved = service_lines(host_now_ns(), &deadline, false);
      if (moved) runaway = 0;
      bool handled = false;
      while (runaway < RUNAWAY_HANDLER_LIMIT && deliver_one(0) == DELIVERED) {
        handled = true;
        ++runaway;
      }
      if (!moved && !handled) break;
      anything = true;
    }
    // ...then the line has gone quiet: bytes below the trigger time out.
    expire_timeouts();
    bool handled = false;
    while (runaway < RUNAWAY_HANDLER_LIMIT && deliver_one(0) == DELIVERED) {
      handled = true;
      ++runaway;
    }
    if (!handled) {
      if (anything) pc_wake();
      return;
    }
    anything = true;
  }
}

}  // namespace

void pc_deliver_interrupts() {
  ServicerScope scope;
  int handled = 0;
  while (handled < RUNAWAY_HANDLER_LIMIT && deliver_one(0) == DELIVERED) ++handled;
  if (handled) pc_wake();
}

bool pc_settle(int timeout_ms) {
  if (!irq_thread_running()) {
    run_by_hand();
    return true;
  }
  uint64_t target = kicks.fetch_add(1) + 1;
  irq_thread_kick();
  std::unique_lock lock(idle_lock);
  return idle_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                               [target] { return idle_after_kick >= target; });
}
