#pragma once
// A pseudo-terminal pair standing in for a serial line: the test plays the
// far end on the master, the program under test opens the slave by its path.
#include <string>

struct PtyPairOptions {
  // The slave side set raw before the program opens it, so that nothing the
  // far end writes is echoed or translated. Off where the line under test
  // must set the mode itself.
  bool raw = true;
  // The slave held open by the test, so that the line keeps its mode and the
  // master never sees a hang-up while the program has its end closed.
  bool keep_slave_open = false;
  bool nonblocking_master = false;
};

struct PtyPair {
  int master = -1;
  int slave = -1;  // open only with keep_slave_open
  std::string slave_path;
};

// Opens both ends as asked (close-on-exec, so a started program inherits
// neither). False on failure, with nothing left open.
bool pty_pair_open(PtyPair& pair, const PtyPairOptions& options = {});
void pty_pair_close(PtyPair& pair);

// A pty whose slave the program under test opens by its /dev/pts path, left
// in the pty's own mode for the program to set; the test plays the far end
// on the master.
struct Pty {
  int master = -1;
  std::string slave;
  Pty();
  ~Pty() { close_master(); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  void close_master();
  // False when a write failed before all of `bytes` went in.
  bool write_all(const std::string& bytes) const;
};
