/*
 * A reader thread waits on the terminal descriptor and on a wake pipe, appends the bytes read to a
 * 256-byte buffer, and passes each complete key to the keyboard buffer. A tail that may begin a
 * longer sequence is held until more bytes arrive or the escape delay passes with nothing new.
 * keyboard_input_start must run first: it creates the pipe and starts the thread.
 * keyboard_input_stop writes one byte to the pipe so that poll returns, then joins the thread and
 * closes the pipe.
 */
#include "platform/console/keyboard_input.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "platform/machine/interrupts.h"
#include "platform/console/key_decoder.h"
#include "platform/bios/keyboard_buffer.h"


namespace {

std::thread reader;
// Read end polled by the reader, write end written by keyboard_input_stop; both are -1 while no
// reader runs.
int wake_pipe[2] = {-1, -1};

void deliver(uint16_t key) {
  if (key == BIOS_KEY_NOTHING) return;
  if (key == BIOS_KEY_CTRL_BREAK) raise_software_interrupt(VECTOR_CTRL_BREAK);
  keyboard_push(key);
}

// Decodes what is complete; returns the bytes kept for later.
size_t decode(uint8_t* bytes, size_t size, bool more_may_come) {
  size_t at = 0;
  while (at < size) {
    uint16_t key = BIOS_KEY_NOTHING;
    const size_t used = key_decode(bytes + at, size - at, more_may_come, key);
    if (used == 0) break;
    deliver(key);
    at += used;
  }
  // The undecoded tail moves to the front so the next read appends after it.
  std::memmove(bytes, bytes + at, size - at);
  return size - at;
}

void read_keys(int fd, int escape_delay_ms) {
  uint8_t pending[256];
  size_t held = 0;
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    // With nothing held, poll waits without a limit; with bytes held it waits only the escape
    // delay. For example, a lone Esc with no byte after it for 50 ms times out and is decoded as
    // the Esc key.
    const int ready = poll(fds, 2, held > 0 ? escape_delay_ms : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The wake pipe is checked before the terminal, so a stop ends the loop even when input is
    // waiting; held bytes are dropped.
    if (fds[1].revents != 0) break;
    if (ready == 0) {  // the escape delay passed: what is held is complete
      held = decode(pending, held, false);
      continue;
    }
    const ssize_t got = read(fd, pending + held, sizeof pending - held);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {  // end of input, or the terminal hung up
      decode(pending, held, false);
      break;
    }
    held = decode(pending, held + static_cast<size_t>(got), true);
    // A sequence that fills the buffer without ending is no key.
    if (held == sizeof pending) held = decode(pending, held, false);
  }
}

}  // namespace

void keyboard_input_start(int fd, int escape_delay_ms) {
  if (reader.joinable()) return;
  if (escape_delay_ms <= 0) {
    const char* configured = std::getenv("ESCDELAY");
    escape_delay_ms = configured != nullptr ? std::atoi(configured) : 0;
    // An unparsable or out-of-range ESCDELAY falls back to 50; ESCDELAY=5000 gives 50.
    if (escape_delay_ms <= 0 || escape_delay_ms > 1000) escape_delay_ms = 50;
  }
  // If the pipe cannot be made, no thread starts, and keyboard_input_stop then returns at once.
  if (pipe2(wake_pipe, O_CLOEXEC) != 0) return;
  reader = std::thread(read_keys, fd, escape_delay_ms);
}

void keyboard_input_stop() {
  if (!reader.joinable()) return;
  const char stop = 0;
  (void)!write(wake_pipe[1], &stop, 1);
  reader.join();
  close(wake_pipe[0]);
  close(wake_pipe[1]);
  wake_pipe[0] = wake_pipe[1] = -1;
}
