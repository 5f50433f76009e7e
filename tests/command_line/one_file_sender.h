#pragma once
// The broadcast sender (qrsend) on a new pty, sending one NEWS file once the
// receiver's statistics file says it has started, so that no byte is lost to
// the receiver's start-up flush however slowly it starts.
#include <cstdio>
#include <string>

#include "tests/quarnel/broadcast.h"
#include "tests/support/program_runner.h"

struct OneFileSender {
  std::string line;  // the pty's link: the receiver's QUARNEL_COM1
  std::string body;  // what the receiver must file
  RunningProgram program;
};

// `scratch` holds the body, the link and the sender's output; `statistics`
// is the receiver's quarnel.sta.
inline bool start_one_file_sender(const std::string& scratch, const std::string& statistics, OneFileSender& sender) {
  sender.line = scratch + "/com1";
  sender.body = test_body(1500, 7);
  const std::string source = scratch + "/digest.bin";
  FILE* out = std::fopen(source.c_str(), "wb");
  if (out == nullptr) return false;
  std::fwrite(sender.body.data(), 1, sender.body.size(), out);
  std::fclose(out);
  const std::string err = scratch + "/sender.err";
  return start_program({QRSEND_PROGRAM, "-o", "pty:" + sender.line, "-t", "NEWS", "-n", "DAILYNEWSDIGEST1",
                        "--ready-file", statistics, "--start-delay", "500", "--tail", "50", "--tail-gap", "10",
                        "--manifest", scratch + "/manifest", source},
                       scratch + "/sender.out", err, sender.program) &&
         wait_for_text(err, "linked from", 20000);
}

// Waits for the sender, which ends by itself once the receiver has let go of
// the line; one still running after five seconds is killed.
inline void stop_one_file_sender(OneFileSender& sender) {
  if (sender.program.pid > 0) wait_program(sender.program, 5000);
}
