#pragma once
// The broadcast sender: frames files, puts noise and faults between and into
// them, and writes the stream to a line while keeping a manifest of it.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/broadcast_frame.h"
#include "tools/line_sink.h"
#include "tools/send_plan.h"

struct SourceFile {
  std::string path;
  FrameLabel label;
  bool fault_forced = false;  // fault chosen for this file, not by the rates
  FaultKind fault = FaultKind::NONE;
};

struct SenderOptions {
  std::string destination = "-";
  uint32_t baud = 0;  // 0: unpaced
  FlowMode flow = FlowMode::AUTO;
  uint32_t start_delay_ms = 0;
  std::string ready_file;  // wait until this file holds ready_text
  std::string ready_text = "Quarnel Started";
  std::string capture_path;
  std::string manifest_path;  // empty: standard output, or standard error when the stream goes there
  LengthStyle length_style = LengthStyle::LEADING_ZEROS;
  uint64_t repeat = 1;  // rounds over the files; 0: until stopped or hung up
  uint32_t gap_ms = 0;  // idle line between files
  uint64_t noise_min = 0, noise_max = 0;  // random bytes between files
  uint64_t lead = 0;                      // random bytes before the first file
  uint64_t tail = 0;                      // filler bytes after the last file
  uint32_t tail_gap_ms = 20;              // one filler byte per this many ms
  bool hold = false;                      // keep the line open after the end
  std::string record_source;  // capture this line into capture_path instead of sending
  uint64_t record_bytes = 0;  // stop recording after so many bytes (0: no limit)
  uint32_t record_seconds = 0;  // stop recording after so long (0: no limit)
  FaultRates rates{};
  uint64_t seed = 0;
  bool seed_given = false;
  std::vector<SourceFile> files;
};

// Exit statuses of the sender.
constexpr int SEND_DONE = 0;
constexpr int SEND_BAD_USAGE = 1;     // options, files
constexpr int SEND_LINE_FAILED = 2;   // line cannot be opened, failed, or the far end went away
constexpr int SEND_STOPPED = 3;       // stopped by a signal

// The label of a file whose record fields are not given: the name is the
// file's own name (16 characters at most, padded with blanks), the type its
// extension in capitals. Fields given (non-empty) are kept.
bool complete_label(const std::string& path, FrameLabel& label, std::string& error);

// Parses the command line; per-file options apply to the files after them.
// False with a message (or an empty message after --help or --version was printed).
bool parse_sender_arguments(int argc, char* argv[], SenderOptions& options, std::string& error);
// Reads "TYPE<TAB>CODE<TAB>NAME<TAB>PATH[<TAB>FAULT]" lines; empty fields take
// the defaults of complete_label.
bool read_file_list(const std::string& list_path, std::vector<SourceFile>& files, std::string& error);

int run_sender(const SenderOptions& options);
// Copies what arrives on options.record_source into options.capture_path.
int run_recorder(const SenderOptions& options);
