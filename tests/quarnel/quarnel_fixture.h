#pragma once
// What the tests that start the real receiver share: a scratch directory
// with the settings files as the configuration manager leaves them, and the
// pty line the broadcast comes down.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings.h"
#include "tests/support/pty_terminal.h"
#include "tests/support/temp_dir.h"

class QuarnelFixture : public TempDirTest {
 protected:
  // 115,200 baud, the statistics file and the failed-files list in C:\LOGS,
  // no file types yet.
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_TRUE(line_.ok());
    comm_ = default_comm_settings();
    set(comm_.baud_rate, "115200");
    set(comm_.stats_dir, "C:\\LOGS");
    set(comm_.failed_list_dir, "C:\\LOGS");
    types_ = FileTypeTable{};
    std::filesystem::create_directory(at("LOGS"));
  }

  void TearDown() override {
    filler_stop_ = true;
    line_.stop();  // a filler blocked on a full line gives up
    if (filler_.joinable()) filler_.join();
    TempDirTest::TearDown();
  }

  // The scanner takes a step only in a pass that received bytes, as on the
  // satellite line, where filler always follows: so does it here, after a
  // stream has been written whole, until stop_filler or the test's end.
  void keep_line_busy() {
    if (filler_.joinable()) return;
    filler_stop_ = false;
    filler_ = std::thread([this] {
      while (!filler_stop_) {
        if (!feed_(std::string(1, '\0'))) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }

  void stop_filler() {
    filler_stop_ = true;
    if (filler_.joinable()) filler_.join();
  }

  template <size_t N>
  static void set(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
  }

  void set_type(int index, const char* type, const char* suffix, const std::string& path) {
    set(types_.entry[index].file_type, type);
    set(types_.entry[index].suffix, suffix);
    set(types_.entry[index].path, path);
  }

  // The settings files as the configuration manager leaves them; without
  // Comm.DAT when with_comm is false.
  void write_settings(bool with_comm = true) {
    if (with_comm) {
      write_default_comm_settings();
      ASSERT_TRUE(save_comm_settings(comm_));
    }
    write_default_file_types();
    ASSERT_TRUE(save_file_types(types_));
  }

  static std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  CommSettings comm_{};
  FileTypeTable types_{};
  SerialPeer line_;
  // What carries the broadcast to the program: the pty line_ unless a test
  // wires COM1 to something else.
  std::function<bool(const std::string&)> feed_ = [this](const std::string& bytes) { return line_.write_all(bytes); };
  std::thread filler_;
  std::atomic<bool> filler_stop_{false};
};
