/*
 * Opens a pseudo-terminal master, unlocks its slave and records the slave's path. The slave is
 * then opened once, but only when it must be set raw or held open for the caller. Any failure
 * closes whatever was opened and leaves both descriptors at -1.
 */
#include "tests/support/pty_pair.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

bool pty_pair_open(PtyPair& pair, const PtyPairOptions& options) {
  // Resetting first means that pty_pair_close on a failure path sees -1 for every descriptor not
  // yet opened.
  pair = PtyPair{};
  pair.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pair.master < 0) return false;
  const char* name = nullptr;
  if (::grantpt(pair.master) == 0 && ::unlockpt(pair.master) == 0) name = ::ptsname(pair.master);
  if (name == nullptr) {
    pty_pair_close(pair);
    return false;
  }
  pair.slave_path = name;
  if (options.nonblocking_master) ::fcntl(pair.master, F_SETFL, ::fcntl(pair.master, F_GETFL) | O_NONBLOCK);
  // Without raw or keep_slave_open, the slave is never opened here.
  if (!options.raw && !options.keep_slave_open) return true;

  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    pty_pair_close(pair);
    return false;
  }
  bool ready = true;
  if (options.raw) {
    termios mode{};
    ready = ::tcgetattr(slave, &mode) == 0;
    ::cfmakeraw(&mode);
    ready = ready && ::tcsetattr(slave, TCSANOW, &mode) == 0;
  }
  if (options.keep_slave_open) {
    pair.slave = slave;
  } else {
    ::close(slave);
  }
  // By this point the slave is already stored in the pair or closed, so pty_pair_close releases
  // everything on a failed raw setup.
  if (!ready) pty_pair_close(pair);
  return ready;
}

void pty_pair_close(PtyPair& pair) {
  if (pair.slave >= 0) ::close(pair.slave);
  if (pair.master >= 0) ::close(pair.master);
  pair.slave = -1;
  pair.master = -1;
}

Pty::Pty() {
  PtyPair pair;
  // Leaves master at -1 when opening fails; the pty keeps its default mode.
  if (!pty_pair_open(pair, {.raw = false})) return;
  master = pair.master;
  slave = pair.slave_path;
}

void Pty::close_master() {
  if (master >= 0) close(master);
  master = -1;
}

bool Pty::write_all(const std::string& bytes) const {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t put = write(master, bytes.data() + done, bytes.size() - done);
    // A zero or failed write ends the loop with false; a short write is continued from where it
    // stopped.
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}
