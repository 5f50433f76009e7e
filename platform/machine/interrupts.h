#pragma once
// The CPU interrupt flag, the interrupt vector table and the first 8259
// (mask register at port 0x21, end of interrupt at port 0x20).
//
// cpu_disable_interrupts() takes the lock that the interrupt thread holds
// while a handler runs; cpu_enable_interrupts() releases it. Like cli/sti
// they do not nest: enabling after two disables enables. Handlers run on the
// interrupt thread with interrupts disabled and must send EOI (io_out(0x20,
// 0x20)) before their IRQ can interrupt again. Inside a handler both calls
// are ignored: a handler runs to its end with interrupts disabled.
#include <cstdint>

using InterruptHandler = void (*)();

constexpr uint8_t PIC_COMMAND_PORT = 0x20;
constexpr uint8_t PIC_MASK_PORT = 0x21;
constexpr uint8_t PIC_EOI = 0x20;
constexpr uint8_t VECTOR_CTRL_BREAK = 0x1B;
// Hardware IRQ n of the first 8259 arrives at vector n + 8.
constexpr uint8_t VECTOR_IRQ_BASE = 0x08;

// DOS functions 35h and 25h. A vector nobody has set reads as nullptr.
InterruptHandler dos_get_vector(uint8_t vector);
void dos_set_vector(uint8_t vector, InterruptHandler handler);

void cpu_disable_interrupts();
void cpu_enable_interrupts();
// True unless the calling thread has interrupts disabled (or is a handler).
bool cpu_interrupts_enabled();

// Runs the handler installed at `vector` (if any) as a software interrupt
// would, with interrupts disabled; used for INT 1Bh on Ctrl-Break.
void raise_software_interrupt(uint8_t vector);

// Clears every vector (power-on state; tests).
void interrupt_vectors_reset();

// ---- For the interrupt thread ----
// Takes the CPU flag for a hardware interrupt on this thread, waiting up to
// timeout_ns for a thread that has interrupts disabled. False if it could not
// (or the caller itself has them disabled).
bool cpu_begin_interrupt(int64_t timeout_ns);
void cpu_end_interrupt();
