#pragma once
// A program run on a pseudo-terminal whose output is fed into a terminal
// emulator (libvterm), so that tests read the screen as an operator sees it:
// text and colours of each cell, in the PC's colour numbers.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wait_until.h"

struct VTerm;

struct ScreenCell {
  std::string text;  // UTF-8, " " for an empty cell
  int foreground;    // PC colour 0-15; -1 for the terminal's default
  int background;    // PC colour 0-7; -1 for the terminal's default
};

class PtyTerminal {
 public:
  static constexpr int COLUMNS = 80;
  static constexpr int ROWS = 25;

  PtyTerminal();
  ~PtyTerminal();
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  // Starts `program` with `arguments` in `directory`, with `environment`
  // added to (or replacing in) the test's own. False when it could not be
  // started.
  bool start(const std::string& program, const std::string& directory,
             const std::vector<std::string>& environment, const std::vector<std::string>& arguments = {});

  void type(const std::string& bytes);  // keys, as the terminal sends them
  void signal(int number);

  std::string row_text(int row);  // 1-based, all 80 columns
  std::string screen_text();      // every row, one line each
  ScreenCell cell(int column, int row);
  std::string output();  // every byte the program wrote to the terminal

  bool wait_for_text(const std::string& text,
                     std::chrono::milliseconds limit = std::chrono::seconds(30));

  // The exit status, or -1 when the program did not end in time (it is
  // then killed) or ended by a signal.
  int wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(30));
  bool running();
  int master() const { return master_; }

 private:
  void drain();
  std::string cell_text_locked(int column, int row);

  int master_ = -1;
  pid_t child_ = -1;
  int status_ = -1;
  bool reaped_ = false;
  VTerm* vterm_ = nullptr;
  std::mutex lock_;
  std::string output_;
  std::thread reader_;
};

// The far end of a serial line: a pseudo-terminal whose slave the program
// opens as its COM port and whose master the test writes the broadcast into.
class SerialPeer {
 public:
  SerialPeer();
  ~SerialPeer();
  SerialPeer(const SerialPeer&) = delete;
  SerialPeer& operator=(const SerialPeer&) = delete;

  bool ok() const { return master_ >= 0; }
  const std::string& device() const { return device_; }
  // Writes everything, waiting while the line is held back; false on error.
  bool write_all(const std::string& bytes);
  // Writes at no more than `bytes_per_second`, in small slices.
  bool write_paced(const std::string& bytes, double bytes_per_second);
  // Makes a writer on another thread give up.
  void stop() { stopped_ = true; }

 private:
  std::atomic<bool> stopped_{false};
  int master_ = -1;
  int slave_ = -1;  // kept open so the master never reads a hang-up
  std::string device_;
};
