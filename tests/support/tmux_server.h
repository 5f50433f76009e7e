#pragma once
// A tmux server of a test's own: its own socket, so that tests running at
// once, and a tmux the developer sits in, never meet. Commands to it, the
// pane's screen as text, and a wait for a text to show there.
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

  // `text` as one single-quoted shell word.
  static std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }

  // A detached session, `columns` x `rows`, running the shell command
  // `command` in `directory`. False when tmux refused it.
  bool start(int columns, int rows, const std::string& directory, const std::string& command) const {
    const std::string line = program + " -L " + socket + " -f /dev/null new-session -d -x " +
                             std::to_string(columns) + " -y " + std::to_string(rows) + " -c " +
                             quoted(directory) + " " + quoted(command);
    return std::system(line.c_str()) == 0;
  }

  // The window takes a new size, as when the operator resizes the terminal.
  void resize(int columns, int rows) const {
    run("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }

  // Row `row` (from 1) of the pane's text, without its trailing blanks.
  std::string row(int row) const {
    const std::string text = run("capture-pane -p -S " + std::to_string(row - 1) + " -E " + std::to_string(row - 1));
    return text.substr(0, text.find_last_not_of(" \n") + 1);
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
