#pragma once
// The hardware's own line of control: it moves bytes between host lines and
// their UARTs, raises character timeouts, and runs the installed interrupt
// handler whenever the 8259 has a deliverable IRQ and the CPU interrupt flag
// is set (taking the flag's lock for the handler's whole run).
//
// Two ways to drive it:
//  - threaded (pc_power_on, or irq_thread_start in a test): one interrupt
//    thread does the work as it comes; pc_settle waits until it has
//    nothing left it can do.
//  - by hand (no thread running): nothing moves until the CPU lets time pass.
//    pc_settle does all the work that is possible now, with time that is
//    not counted: host bytes flow while RTS and FIFO room allow, bytes left
//    below the FIFO trigger get their character timeout, and handlers run,
//    until nothing more happens. bios_wait_tick and pc_release_time_slice call
//    it, and cpu_enable_interrupts delivers interrupts already pending, just
//    as a CPU takes them after STI. Handlers then run on the caller's thread.
#include <cstdint>

struct Uart;
struct HostLine;

// Wires a mapped UART to the host line behind it (nullptr: no line, the UART
// is still serviced for timeouts). Attach and detach while the interrupt
// thread is running are allowed.
void irq_thread_attach(Uart* uart, HostLine* line);
void irq_thread_detach(Uart* uart);

void irq_thread_start();
void irq_thread_stop();  // returns once the thread has ended
bool irq_thread_running();

// Tells the interrupt thread that something it watches has changed (a
// register write from the program, a test pushing bytes). Cheap when the
// thread is busy; a no-op without a thread.
void irq_thread_kick();
// True on the interrupt thread (and on a thread inside pc_settle by hand).
bool irq_thread_is_current();

// Runs the handlers of interrupts that are deliverable now (no time passes).
void pc_deliver_interrupts();
// CPU time the interrupt thread has used, in nanoseconds (0 without one).
int64_t irq_thread_cpu_ns();
// Lets the hardware catch up. By hand: does all the work that is possible
// now (see above) on the caller's thread. Threaded: waits until the thread
// has nothing it can do (host input drained or held back, no deliverable
// interrupt, or the caller holds the CPU flag); false if that took longer
// than timeout_ms.
bool pc_settle(int timeout_ms = 10000);
