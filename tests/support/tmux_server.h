#pragma once
// A tmux server of a test's own: its own socket, so that tests running at
// once, and a tmux the developer sits in, never meet. Commands to it, the
// pane's screen as text, and a wait for a text to show there.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

struct TmuxServer {
  std::string program = "tmux";
  std::string socket;

  // Standard output of one tmux command to this server; its errors are dropped.
  std::string run(const std::string& arguments) const {
    const std::string line = program + " -L " + socket + " " + arguments + " 2>/dev/null";
    std::string output;
    if (FILE* pipe = popen(line.c_str(), "r")) {
      char buffer[4096];
      size_t got;
      while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
      pclose(pipe);
    }
    return output;
  }

  // The pane's text; with `escapes`, with its colours and attributes too.
  std::string screen(bool escapes = false) const {
    return run(escapes ? "capture-pane -p -e" : "capture-pane -p");
  }

  // Looks for `text` on the screen up to `tries` times, `pause` apart.
  bool wait_for(const std::string& text, int tries, std::chrono::milliseconds pause) const {
    for (int i = 0; i < tries; ++i) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(pause);
    }
    return false;
  }
};
