#pragma once
// The real Quarnel program run headless, as a service runs it: in a test
// directory holding its settings files, standard output and error in files
// (or standard output on a pipe the test holds), standard input on a pipe the
// test can type into, COM1 wired to a pseudo-terminal the test writes the
// broadcast into.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "broadcast.h"
#include "quarnel_fixture.h"

// How the program is started.
struct QuarnelStart {
  std::vector<std::string> environment;  // NAME=value, added to the test's own
  int output_fd = -1;                     // standard output; -1: the file output.txt
  std::string com1;                       // the QUARNEL_COM1 value; empty: the test's line
};

class HeadlessQuarnel : public QuarnelFixture {
 protected:
  void SetUp() override {
    QuarnelFixture::SetUp();
    set_type(0, "NEWS", "GZ", "C:\\NEWS");
    set_type(1, "FIDO", "XXX", "C:\\FIDO");
    for (const char* directory : {"NEWS", "FIDO"}) std::filesystem::create_directory(at(directory));
  }

  void TearDown() override {
    stop_filler();
    if (child_ > 0 && !reaped_) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    if (input_ >= 0) ::close(input_);
    QuarnelFixture::TearDown();
  }

  // Starts the program; standard input is a pipe held by input_.
  void start(const QuarnelStart& how) {
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    const std::string output_path = at("output.txt");
    const std::string error_path = at("error.txt");
    const std::string com1 = how.com1.empty() ? line_.device() : how.com1;
    child_ = ::fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      const int out = how.output_fd >= 0 ? how.output_fd
                                         : ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      const int err = ::open(error_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(input[0], 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::setenv("QUARNEL_COM1", com1.c_str(), 1);
      for (const std::string& entry : how.environment) ::putenv(const_cast<char*>(entry.c_str()));
      ::setsid();
      ::execl(QUARNEL_PROGRAM, QUARNEL_PROGRAM, static_cast<char*>(nullptr));
      _exit(127);
    }
    reaped_ = false;
    ::close(input[0]);
    if (input_ >= 0) ::close(input_);
    input_ = input[1];
  }

  // Waits until the program runs its main loop: start-up throws away what the
  // line brought before, so a file of an unwanted type is sent until the
  // service log reports it.
  // `service_log` reads what the program wrote on standard output so far.
  bool wait_running(const std::function<std::string()>& service_log) {
    const std::string unwanted = framed_file("TEST", "ZIPA", "UNWANTED.TXT", test_body(10, 12));
    return wait_until([&] {
      if (!feed_(unwanted + std::string(64, '\0'))) return false;
      return service_log().find("Unknown") != std::string::npos || !running();
    });
  }
  bool wait_running() {
    return wait_running([this] { return output(); });
  }

  void start_running(const QuarnelStart& how = {}) {
    write_settings();
    start(how);
    ASSERT_TRUE(wait_running()) << output() << errors();
    ASSERT_TRUE(running()) << errors();
  }

  bool type(const std::string& bytes) {
    return ::write(input_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  bool running() {
    if (reaped_) return false;
    int status = 0;
    if (::waitpid(child_, &status, WNOHANG) != child_) return true;
    reaped_ = true;
    status_ = status;
    return false;
  }

  // The exit status; minus the signal's number for a program ended by a
  // signal; -1000 when it did not end in time (it is then killed).
  int wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    if (!wait_until([&] { return !running(); }, limit)) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
      reaped_ = true;
      return -1000;
    }
    if (WIFSIGNALED(status_)) return -WTERMSIG(status_);
    return WEXITSTATUS(status_);
  }

  std::string output() const { return read_bytes(at("output.txt")); }
  std::string errors() const { return read_bytes(at("error.txt")); }
  std::string statistics() const { return read_bytes(at("LOGS/quarnel.sta")); }
  std::string failed_files() const { return read_bytes(at("LOGS/ferrors.dat")); }

  // The service log's lines without their time stamps; a line without one
  // is marked, so that no comparison takes it.
  static std::vector<std::string> service_texts(const std::string& output) {
    static const std::regex STAMP("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{4} ");
    std::vector<std::string> texts;
    for (const std::string& line : lines_of(output)) {
      std::smatch stamp;
      texts.push_back(std::regex_search(line, stamp, STAMP) ? line.substr(static_cast<size_t>(stamp.length()))
                                                            : "(no time stamp) " + line);
    }
    return texts;
  }

  pid_t child_ = -1;
  bool reaped_ = true;
  int status_ = 0;
  int input_ = -1;
};
