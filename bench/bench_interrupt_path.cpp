// Throughput of the interrupt path: bytes written into a pty travel through
// the host line, the 16550A model's FIFO and the interrupt thread into a
// handler that empties the FIFO the way the serial driver does (RBR, then
// LSR, per byte) into a 4096-byte queue with RTS flow control; the main
// thread drains the queue as the receiver's main loop does, giving up its
// time slice between passes.
//
// Prints bytes per second and CPU time per byte (whole process, and the part
// spent outside the writer thread that stands in for the far end).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/base/host_time.h"
#include "platform/cpu/interrupt_thread.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/io_bus.h"
#include "platform/pc.h"
#include "platform/bios/time_slice.h"
#include "platform/machine/uart.h"
#include "tests/support/pty_pair.h"

namespace {

constexpr uint16_t COM1 = 0x3F8;
constexpr uint32_t QUEUE_SIZE = 4096;
constexpr uint32_t QUEUE_MASK = QUEUE_SIZE - 1;
constexpr uint32_t HIGH_MARK = QUEUE_SIZE - 32;
constexpr uint32_t LOW_MARK = 32;

uint8_t queue[QUEUE_SIZE];
std::atomic<uint16_t> head{0};
std::atomic<uint16_t> tail{0};

void handler() {
  uint16_t h = head.load(std::memory_order_relaxed);
  do {
    queue[h] = io_in(COM1);
    h = static_cast<uint16_t>((h + 1) & QUEUE_MASK);
  } while (io_in(COM1 + UART_LSR) & LSR_DR);
  head.store(h, std::memory_order_release);
  uint32_t waiting = (h + QUEUE_SIZE - tail.load(std::memory_order_acquire)) & QUEUE_MASK;
  if (waiting >= HIGH_MARK) {
    uint8_t mcr = io_in(COM1 + UART_MCR);
    if (mcr & MCR_RTS) io_out(COM1 + UART_MCR, mcr & ~MCR_RTS);
  }
  io_out(0x20, 0x20);
}

double cpu_seconds(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double process_cpu_seconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  size_t total = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200u * 1000 * 1000;
  // The line sets the pty's mode itself, as it does for a real one.
  PtyPair pty;
  if (!pty_pair_open(pty, {.raw = false})) {
    std::perror("pty");
    return 1;
  }
  const int master = pty.master;
  setenv("QUARNEL_COM1", pty.slave_path.c_str(), 1);
  setenv("QUARNEL_COM2", "none", 1);
  setenv("QUARNEL_COM3", "none", 1);
  setenv("QUARNEL_COM4", "none", 1);
  setenv("QUARNEL_UART", "16550a", 1);
  pc_power_on();

  // What the driver's open does: vector, 8259 mask, 115200 8N1, FIFO at 14,
  // receive interrupt, DTR + RTS + OUT2.
  cpu_disable_interrupts();
  dos_set_vector(VECTOR_IRQ_BASE + 4, handler);
  io_out(COM1 + UART_LCR, 0x80);
  io_out(COM1 + UART_DLM, 0);
  io_out(COM1 + UART_DLL, 1);
  io_out(COM1 + UART_LCR, 0x03);
  io_out(0x21, io_in(0x21) & ~0x10);
  io_out(COM1 + UART_IER, 0x01);
  io_out(COM1 + UART_MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
  io_out(COM1 + UART_FCR, 0xC1);
  cpu_enable_interrupts();
  if (io_in(COM1 + UART_IIR) == 0xFF) {
    std::fprintf(stderr, "COM1 did not come up\n");
    return 1;
  }

  // The far end: a pattern whose every byte can be checked.
  auto pattern = [](size_t i) { return static_cast<uint8_t>((i * 7 + (i >> 12)) & 0xFF); };
  double writer_cpu = 0;
  std::thread writer([&] {
    std::vector<uint8_t> chunk(65536);
    size_t sent = 0;
    while (sent < total) {
      size_t n = std::min(chunk.size(), total - sent);
      for (size_t i = 0; i < n; ++i) chunk[i] = pattern(sent + i);
      size_t done = 0;
      while (done < n) {
        ssize_t put = write(master, chunk.data() + done, n - done);
        if (put <= 0) {
          std::perror("write");
          std::exit(1);
        }
        done += static_cast<size_t>(put);
      }
      sent += n;
    }
    writer_cpu = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
  });

  double cpu_start = process_cpu_seconds();
  int64_t start = host_now_ns();
  size_t received = 0;
  size_t errors = 0;
  double consumer_cpu_start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
  int64_t irq_cpu_start = irq_thread_cpu_ns();
  while (received < total) {
    pc_release_time_slice();
    uint16_t h = head.load(std::memory_order_acquire);
    uint16_t t = tail.load(std::memory_order_relaxed);
    while (t != h) {
      if (queue[t] != pattern(received)) ++errors;
      ++received;
      t = static_cast<uint16_t>((t + 1) & QUEUE_MASK);
    }
    tail.store(t, std::memory_order_release);
    cpu_disable_interrupts();
    uint8_t mcr = io_in(COM1 + UART_MCR);
    if (!(mcr & MCR_RTS)) io_out(COM1 + UART_MCR, mcr | MCR_RTS);  // drained below the low mark
    cpu_enable_interrupts();
    (void)LOW_MARK;
  }
  int64_t elapsed = host_now_ns() - start;
  double consumer_cpu = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - consumer_cpu_start;
  double irq_cpu = static_cast<double>(irq_thread_cpu_ns() - irq_cpu_start) / 1e9;
  writer.join();
  double cpu = process_cpu_seconds() - cpu_start;
  pc_power_off();
  pty_pair_close(pty);

  double seconds = static_cast<double>(elapsed) / 1e9;
  double rate = static_cast<double>(total) / seconds;
  std::printf("interrupt path: %zu bytes in %.3f s = %.1f MB/s (%.0f x the 115200-baud line rate of 11520 B/s)\n",
              total, seconds, rate / 1e6, rate / 11520.0);
  std::printf("content errors: %zu\n", errors);
  double per_byte = 1e9 / static_cast<double>(total);
  std::printf("CPU per byte: %.1f ns whole process, %.1f ns without the far-end writer "
              "(interrupt thread %.1f ns, main-loop consumer %.1f ns)\n",
              cpu * per_byte, (cpu - writer_cpu) * per_byte, irq_cpu * per_byte, consumer_cpu * per_byte);
  std::printf("interrupt thread capacity at that CPU cost: %.1f MB/s\n", 1e3 / (irq_cpu * per_byte));
  std::printf("target: at least 11.52 MB/s: %s\n", rate >= 11.52e6 && errors == 0 ? "met" : "NOT met");
  return errors == 0 ? 0 : 1;
}
