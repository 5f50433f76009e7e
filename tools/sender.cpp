/*
 * Sends framed files down a line, and records a line into a file. run_sender checks every file,
 * seeds the generator, opens the line and the manifest, and waits for the far end and any ready
 * text; send_stream then writes the lead noise, the files with gaps and noise between them, and
 * the filler tail. Each piece gets its manifest line only after the line took it, with its offset
 * in the stream. SendRun carries the line, manifest, generator and counts through these calls.
 * run_recorder instead copies what a line receives into the capture file until a limit, a stop or
 * a hang-up.
 */
#include "tools/sender.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tools/manifest.h"

static bool read_whole_file(const std::string& path, std::string& bytes, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = path + ": read failed";
    return false;
  }
  return true;
}

// Checks every file before the first byte goes out, so that a bad file in a
// long list does not end a send half way.
static bool check_files(const std::vector<SourceFile>& files, std::string& error) {
  for (const SourceFile& file : files) {
    struct stat info;
    // stat follows links, so a link to a regular file passes; a directory, a device or a missing
    // path is refused before anything is sent.
    if (stat(file.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      error = file.path + ": not a readable file";
      return false;
    }
    if (info.st_size == 0) {
      error = file.path + ": an empty file cannot be framed (a record's length must not be 0)";
      return false;
    }
    if (info.st_size > BROADCAST_LARGEST_LENGTH) {
      error = file.path + ": longer than the 99999999 bytes a record can announce";
      return false;
    }
  }
  return true;
}

// Waits for the receiver to say it is ready. A receiver that cannot write
// the file would keep the sender waiting for ever: after half a minute it
// sends anyway, and says so.
static bool wait_ready_file(const SenderOptions& options) {
  // Polls every 50 ms and counts the planned sleeps, not the clock, toward the 30 s; a stop signal
  // ends the wait with false, which run_sender treats as stopped.
  for (int waited_ms = 0; !sink_stop_requested(); waited_ms += 50) {
    std::ifstream in(options.ready_file, std::ios::binary);
    if (in) {
      std::stringstream text;
      text << in.rdbuf();
      if (text.str().find(options.ready_text) != std::string::npos) return true;
    }
    if (waited_ms >= 30000) {
      std::fprintf(stderr, "qrsend: %s does not say \"%s\" after 30 s; sending anyway\n",
                   options.ready_file.c_str(), options.ready_text.c_str());
      return true;
    }
    LineSink idle;
    sink_pause(idle, 50);
  }
  return false;
}

// A hang-up maps to the line-failed status here; run_sender turns a hang-up after a complete send
// into done before calling this.
static int status_of(SinkStatus status) {
  switch (status) {
    case SinkStatus::OK: return SEND_DONE;
    case SinkStatus::STOPPED: return SEND_STOPPED;
    case SinkStatus::HANGUP:
    case SinkStatus::FAILED: return SEND_LINE_FAILED;
  }
  return SEND_LINE_FAILED;
}

// The state one send shares between send_stream, send_noise and send_file. options is a reference,
// so the options must outlive the run; the sink's bytes_written gives each manifest offset, and
// files_sent numbers the manifest's file lines from 1 across every round.
struct SendRun {
  const SenderOptions& options;
  LineSink sink;
  FILE* manifest = nullptr;
  SendRandom random{};
  int64_t files_sent = 0;
  int64_t faults_sent = 0;
  std::string error;
};

static SinkStatus send_noise(SendRun& run, uint64_t count) {
  if (count == 0) return SinkStatus::OK;
  std::string noise;
  append_noise(noise, count, run.random);
  // Taken before the write, so it is where the noise begins in the stream.
  const int64_t offset = run.sink.bytes_written;
  const SinkStatus status = sink_write(run.sink, noise, run.error);
  if (status == SinkStatus::OK) {
    std::fprintf(run.manifest, "noise\t%lld\t%llu\n", static_cast<long long>(offset),
                 static_cast<unsigned long long>(count));
  }
  return status;
}

static SinkStatus send_file(SendRun& run, const SourceFile& file) {
  std::string body;
  if (!read_whole_file(file.path, body, run.error)) return SinkStatus::FAILED;
  // The file is read only now, after check_files, so its size is checked again on what was
  // actually read.
  if (body.empty()) {
    run.error = file.path + ": an empty file cannot be framed (a record's length must not be 0)";
    return SinkStatus::FAILED;
  }
  // Both draws are made for every file, so that forcing one file's fault
  // leaves the choices for the other files as they were.
  const FaultKind drawn = pick_fault(run.options.rates, run.random);
  const uint64_t detail = next_random(run.random);
  const FaultKind fault = file.fault_forced ? file.fault : drawn;
  FramedFile framed;
  if (!frame_file(file.label, body, fault, detail, run.options.length_style, framed, run.error)) {
    run.error = file.path + ": " + run.error;
    return SinkStatus::FAILED;
  }
  const int64_t offset = run.sink.bytes_written;
  const SinkStatus status = sink_write(run.sink, framed.bytes, run.error);
  if (status != SinkStatus::OK) return status;
  ManifestFile line;
  line.sequence = ++run.files_sent;
  line.offset = offset;
  line.type = file.label.type;
  line.variant = file.label.variant;
  line.name = file.label.name;
  // complete_label has kept these within 16, 4 and 4 characters, so resize only pads them with
  // blanks to the widths the record uses.
  line.name.resize(16, ' ');
  line.type.resize(4, ' ');
  line.variant.resize(4, ' ');
  line.length = framed.declared_length;
  line.sent = framed.body_sent;
  line.fault = fault_info(fault).label;
  line.outcome = expected_outcome(fault, framed.declared_length);
  line.source = file.path;
  if (fault != FaultKind::NONE) ++run.faults_sent;
  std::fprintf(run.manifest, "%s\n", manifest_file_line(line).c_str());
  // Flushed at each file so a watcher of the manifest sees each file as it leaves; the noise and
  // tail lines wait for the next flush.
  std::fflush(run.manifest);
  return SinkStatus::OK;
}

static SinkStatus send_stream(SendRun& run) {
  const SenderOptions& options = run.options;
  SinkStatus status = send_noise(run, options.lead);
  bool first = true;
  // first is set once for the whole run, so noise and gaps also come between rounds: two files
  // sent twice go F1, noise, F2, noise, F1, noise, F2. With repeat 0 only a stop, a hang-up or a
  // failure ends the loop.
  for (uint64_t round = 0; status == SinkStatus::OK && (options.repeat == 0 || round < options.repeat); ++round) {
    for (const SourceFile& file : options.files) {
      if (!first) {
        if (options.gap_ms != 0) status = sink_pause(run.sink, options.gap_ms);
        if (status != SinkStatus::OK) return status;
        status = send_noise(run, random_between(run.random, options.noise_min, options.noise_max));
        if (status != SinkStatus::OK) return status;
      }
      first = false;
      status = send_file(run, file);
      if (status != SinkStatus::OK) return status;
    }
  }
  if (status != SinkStatus::OK) return status;
  // The receiver finishes at most one file for each batch of bytes it gets,
  // so files that arrived together wait for more bytes: a trickle of filler
  // lets it catch up.
  const int64_t tail_offset = run.sink.bytes_written;
  // With tail 3 and a 20 ms gap: a zero byte, 20 ms, a zero byte, 20 ms, a zero byte; there is no
  // pause after the last.
  for (uint64_t i = 0; i < options.tail && status == SinkStatus::OK; ++i) {
    status = sink_write(run.sink, std::string_view("\0", 1), run.error);
    if (status == SinkStatus::OK && i + 1 < options.tail) status = sink_pause(run.sink, options.tail_gap_ms);
  }
  // The tail line is written only once every filler byte has gone out.
  if (status == SinkStatus::OK && options.tail != 0) {
    std::fprintf(run.manifest, "tail\t%lld\t%llu\n", static_cast<long long>(tail_offset),
                 static_cast<unsigned long long>(options.tail));
  }
  return status;
}

int run_sender(const SenderOptions& options) {
  std::string error;
  if (!check_files(options.files, error)) {
    std::fprintf(stderr, "qrsend: %s\n", error.c_str());
    return SEND_BAD_USAGE;
  }
  SendRun run{options, LineSink{}, nullptr, SendRandom{}, 0, 0, std::string()};
  // Without --seed the clock gives the seed; the header line records it either way, so a run can
  // be repeated with --seed.
  const uint64_t seed =
      options.seed_given ? options.seed
                         : static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  run.random = send_random_seeded(seed);

  if (!sink_open(options.destination, options.baud, options.flow, run.sink, error) ||
      (!options.capture_path.empty() && !sink_open_capture(run.sink, options.capture_path, error))) {
    std::fprintf(stderr, "qrsend: %s\n", error.c_str());
    sink_close(run.sink);
    return SEND_LINE_FAILED;
  }
  const bool manifest_to_file = !options.manifest_path.empty() && options.manifest_path != "-";
  // A path other than "-" is opened here and "-" means standard output; with no path the manifest
  // goes to standard error when the stream itself uses standard output, so the two do not mix, and
  // to standard output otherwise.
  run.manifest = manifest_to_file ? std::fopen(options.manifest_path.c_str(), "w")
                 : (options.manifest_path.empty() && run.sink.kind == SinkKind::STANDARD_OUTPUT) ? stderr
                                                                                                : stdout;
  if (run.manifest == nullptr) {
    std::fprintf(stderr, "qrsend: %s: cannot write the manifest\n", options.manifest_path.c_str());
    sink_close(run.sink);
    return SEND_BAD_USAGE;
  }
  // A pty or a listening socket is made by sink_open, so its name goes to standard error for the
  // far end to find.
  if (run.sink.kind == SinkKind::PTY || run.sink.kind == SinkKind::TCP_LISTEN) {
    std::fprintf(stderr, "qrsend: line %s%s%s\n", run.sink.line_name.c_str(),
                 run.sink.pty_link.empty() ? "" : ", linked from ", run.sink.pty_link.c_str());
  }

  SinkStatus status = sink_wait_peer(run.sink, run.error);
  if (status == SinkStatus::OK && !options.ready_file.empty() && !wait_ready_file(options)) {
    status = SinkStatus::STOPPED;
  }
  if (status == SinkStatus::OK && options.start_delay_ms != 0) status = sink_pause(run.sink, options.start_delay_ms);
  // The header is written even when the wait was stopped or failed, so each manifest gets both its
  // header and its end line.
  std::fprintf(run.manifest, "# qrsend manifest 1\tseed=%llu\tto=%s\n", static_cast<unsigned long long>(seed),
               run.sink.line_name.c_str());
  if (status == SinkStatus::OK) status = send_stream(run);
  const bool sent_all = status == SinkStatus::OK;
  // The end line counts only what went out, which is less than planned after a stop or a failure.
  std::fprintf(run.manifest, "end\t%lld\t%lld\t%lld\n", static_cast<long long>(run.sink.bytes_written),
               static_cast<long long>(run.files_sent), static_cast<long long>(run.faults_sent));
  std::fflush(run.manifest);
  // Closing a pty would hang up the receiver's side and throw away what it
  // has not read yet: hold it until the receiver lets go.
  if (sent_all && (options.hold || run.sink.kind == SinkKind::PTY)) status = sink_hold(run.sink);

  switch (status) {
    case SinkStatus::OK: break;
    case SinkStatus::HANGUP:
      // After a complete send, a hang-up is the far end letting go and is not reported.
      if (sent_all) break;
      std::fprintf(stderr, "qrsend: the far end of %s hung up after %lld files\n", run.sink.line_name.c_str(),
                   static_cast<long long>(run.files_sent));
      break;
    case SinkStatus::FAILED: std::fprintf(stderr, "qrsend: %s\n", run.error.c_str()); break;
    case SinkStatus::STOPPED: break;
  }
  // The far end letting go of a held line is the normal end of it.
  const int result = sent_all && status == SinkStatus::HANGUP ? SEND_DONE : status_of(status);
  // Only a manifest opened here is closed; standard output and standard error stay open.
  if (manifest_to_file) std::fclose(run.manifest);
  sink_close(run.sink);
  return result;
}

int run_recorder(const SenderOptions& options) {
  LineSink line;
  std::string error;
  // The capture is written here, not by the line: the line only reads.
  const bool file_named_as_source = options.record_source == options.capture_path;
  // The check compares the two texts as given, so it catches only the same spelling of one path.
  if (file_named_as_source || !sink_open(options.record_source, options.baud, options.flow, line, error)) {
    std::fprintf(stderr, "qrsend: %s\n",
                 file_named_as_source ? "the capture cannot be the line it records" : error.c_str());
    return SEND_LINE_FAILED;
  }
  // Standard output and plain files are destinations to write, not lines to record from.
  if (line.kind == SinkKind::STANDARD_OUTPUT || line.kind == SinkKind::FILE) {
    std::fprintf(stderr, "qrsend: %s is not a line to record from\n", options.record_source.c_str());
    sink_close(line);
    return SEND_BAD_USAGE;
  }
  FILE* capture = std::fopen(options.capture_path.c_str(), "wb");
  if (capture == nullptr) {
    std::fprintf(stderr, "qrsend: %s: cannot be written\n", options.capture_path.c_str());
    sink_close(line);
    return SEND_BAD_USAGE;
  }
  if (line.kind == SinkKind::PTY || line.kind == SinkKind::TCP_LISTEN) {
    std::fprintf(stderr, "qrsend: line %s%s%s\n", line.line_name.c_str(),
                 line.pty_link.empty() ? "" : ", linked from ", line.pty_link.c_str());
  }
  SinkStatus status = sink_wait_peer(line, error);
  const auto started = std::chrono::steady_clock::now();
  uint64_t recorded = 0;
  std::string bytes;
  while (status == SinkStatus::OK) {
    // Both limits are checked before each read; 0 turns a limit off.
    if (options.record_bytes != 0 && recorded >= options.record_bytes) break;
    if (options.record_seconds != 0 &&
        std::chrono::steady_clock::now() - started >= std::chrono::seconds(options.record_seconds)) {
      break;
    }
    status = sink_read(line, bytes, 100, error);
    // Cut to the byte limit: with a limit of 1000, 990 recorded and 30 read, only 10 are kept and
    // the next pass ends the loop.
    if (options.record_bytes != 0 && recorded + bytes.size() > options.record_bytes) {
      bytes.resize(static_cast<size_t>(options.record_bytes - recorded));
    }
    // Flushed at every read: the capture on disk keeps up with the line (a
    // recording that is killed keeps what it read; a full disk is said at once).
    if (!bytes.empty() &&
        (std::fwrite(bytes.data(), 1, bytes.size(), capture) != bytes.size() || std::fflush(capture) != 0)) {
      error = options.capture_path + ": write failed";
      status = SinkStatus::FAILED;
    }
    recorded += bytes.size();
  }
  const bool written = std::fclose(capture) == 0;
  sink_close(line);
  std::fprintf(stderr, "qrsend: recorded %llu bytes from %s into %s\n", static_cast<unsigned long long>(recorded),
               options.record_source.c_str(), options.capture_path.c_str());
  // A failed close takes the place of any earlier error in the message.
  if (status == SinkStatus::FAILED || !written) {
    std::fprintf(stderr, "qrsend: %s\n", written ? error.c_str() : "the capture could not be completed");
    return SEND_LINE_FAILED;
  }
  // A hang-up or a stop is how a recording normally ends.
  return SEND_DONE;
}
