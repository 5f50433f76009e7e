#pragma once
// What the receiver benchmarks share: broadcasts made in memory, the real
// Quarnel program (headless or on a terminal), the native reader and `cat`
// started on a pseudo-terminal line, and their processor time and wake-ups
// read from /proc.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty_pair.h"

namespace bench {

// One file as broadcast: header record, body of `size` bytes made from
// `seed`, footer record.
std::string framed(const char* type, const char* name, size_t size, uint32_t seed);

// A raw line whose slave the bench holds open, so the master never sees a
// hang-up; the master does not block.
PtyPair open_pty();
// Writes everything, waiting while the reader is slow; gives up when it has
// taken nothing for ten seconds.
void write_all(int fd, const char* bytes, size_t size);

// Processor time and voluntary context switches (each one a sleep that
// something had to end) of a process, summed over its threads.
struct Usage {
  double cpu_seconds = 0;
  uint64_t wakeups = 0;
};
Usage usage_of(pid_t pid);
// Processor time in seconds of one thread ("PID/task/TID", or "PID" for the
// main thread): the scheduler's own count, exact even for short wake-ups.
double cpu_seconds(const std::string& which);
// The value below which `share` (0..1) of the values lie: 0.5 the median, 1 the
// largest; -1 for none.
double percentile(std::vector<double> values, double share);
// `cat` reading `stream` from a pty of its own and handing it to this
// program through a pipe, so that the end of the bytes is seen: bytes/s.
double cat_bytes_per_second(const std::string& stream);

enum class Screen { HEADLESS, TERMINAL };

// A program under measurement, reading the line's slave and storing files
// in directory/NEWS. Scratch directories are made in $TMPDIR (default /tmp):
// TMPDIR=/dev/shm takes the disk's syncs out of the figures.
struct Reader {
  std::filesystem::path directory;
  PtyPair line;
  pid_t pid = -1;
  PtyPair screen;     // the receiver's terminal, read and thrown away by `drain`
  std::thread drain;
};

// Quarnel at `baud_rate` with `system_type` (nullptr: the default) in a
// scratch directory; returns once its statistics file shows it running.
bool start_quarnel(Reader& reader, const std::string& program, Screen screen, const char* baud_rate = "115200",
                   const char* system_type = nullptr);
// The native reader on a fresh line and directory.
bool start_native_reader(Reader& reader, const std::string& program);
// `cat` reading the line into /dev/null (no files).
bool start_cat(Reader& reader);
// SIGTERM, wait, and everything removed.
void stop(Reader& reader);
size_t files_delivered(const Reader& reader);

// Where the programs are, beside this benchmark in the build tree.
std::string quarnel_program();
std::string native_reader_program();

}  // namespace bench

namespace bench {

// From starting Quarnel on an 80 x 25 terminal to the last row of its
// status screen reaching the terminal: the wall time, and the processor time
// the program used for it. Negative if the screen never came.
struct StartTime {
  double wall_seconds = -1;
  double cpu_seconds = -1;
};
StartTime time_to_status_screen(const std::string& program);

}  // namespace bench
