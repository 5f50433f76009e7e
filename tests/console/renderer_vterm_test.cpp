#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vterm.h>

#include "platform/console/console.h"
#include "platform/console/console_screen.h"
#include "platform/console/display.h"
#include "platform/dos/cp437.h"
#include "platform/console/renderer.h"
#include "platform/console/screen_text.h"

// ncurses 6.4 keeps no pointer to the screen it had begun to set up when
// newterm() refuses a terminal type.
extern "C" const char* __lsan_default_suppressions() { return "leak:new_prescr\n"; }

namespace {

// A pseudo-terminal whose output is read as it comes and fed to libvterm,
// standing in for the terminal the renderer draws on.
class VirtualTerminal {
 public:
  VirtualTerminal(int rows, int columns) : rows_(rows), columns_(columns) {
    winsize size = {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    terminal_ = vterm_new(rows, columns);
    vterm_set_utf8(terminal_, 1);
    screen_ = vterm_obtain_screen(terminal_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    reader_ = std::thread([this] { read_output(); });
  }
  ~VirtualTerminal() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (terminal_ != nullptr) vterm_free(terminal_);
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return terminal_ != nullptr; }
  int slave() const { return slave_; }

  // Waits until everything written to the terminal so far has been read:
  // a title string written after it marks the end.
  bool settle() {
    const std::string mark = "\x1b]2;mark" + std::to_string(++marks_) + "\x07";
    if (write(slave_, mark.data(), mark.size()) != static_cast<ssize_t>(mark.size())) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(lock_);
        const size_t at = received_.find(mark);
        if (at != std::string::npos) {
          vterm_input_write(terminal_, received_.data(), at);
          last_output_ = received_.substr(0, at);
          received_.erase(0, at + mark.size());
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  const std::string& last_output() const { return last_output_; }

  // The terminal's window changes size, as a terminal emulator's does.
  bool resize(int rows, int columns) {
    winsize size = {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (ioctl(master_, TIOCSWINSZ, &size) != 0) return false;
    std::lock_guard lock(lock_);
    vterm_set_size(terminal_, rows, columns);
    rows_ = rows;
    columns_ = columns;
    return true;
  }

  // Row `row` (from 0) as text, without its trailing blanks.
  std::string row_text(int row) {
    std::string text;
    for (int column = 0; column < columns_; ++column) {
      const uint32_t glyph = cell(row, column).chars[0];
      text += glyph == 0 ? ' ' : static_cast<char>(glyph < 0x80 ? glyph : '?');
    }
    return text.erase(text.find_last_not_of(' ') + 1);
  }

  VTermScreenCell cell(int row, int column) {
    VTermScreenCell cell = {};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
    return cell;
  }

 private:
  void read_output() {
    char buffer[4096];
    while (!stop_) {
      pollfd fd = {master_, POLLIN, 0};
      if (poll(&fd, 1, 50) <= 0) continue;
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      std::lock_guard lock(lock_);
      received_.append(buffer, static_cast<size_t>(got));
    }
  }

  int rows_, columns_;
  int master_ = -1, slave_ = -1;
  VTerm* terminal_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::string received_;
  std::string last_output_;
  int marks_ = 0;
};

// Every glyph and every one of the 16 x 8 colour combinations, spread over
// the screen.
ConsoleCell pattern(int row, int column) {
  const int index = (row - 1) * CONSOLE_COLUMNS + (column - 1);
  return {static_cast<uint8_t>(index % 256), static_cast<uint8_t>((index * 5) % 128)};
}

// The pattern in every cell of the console.
void put_pattern() {
  for (int row = 1; row <= CONSOLE_ROWS; ++row)
    for (int column = 1; column <= CONSOLE_COLUMNS; ++column) con_put_cell(column, row, pattern(row, column));
}

// The console drawn on `terminal` as an xterm of 16 colours.
::testing::AssertionResult show_on(VirtualTerminal& terminal) {
  if (!terminal.ok()) return ::testing::AssertionFailure() << "no pseudo-terminal";
  std::string error;
  if (!renderer_open("xterm-256color", terminal.slave(), terminal.slave(), error))
    return ::testing::AssertionFailure() << error;
  display_open(curses_display());
  return ::testing::AssertionSuccess();
}

// What a terminal should show for a PC colour: its colour index, and for an
// 8-colour terminal the bright half through bold. Pair 0 of an 8-colour
// terminal is its default colours, light grey on black.
void expect_cell(VTermScreenCell& shown, ConsoleCell cell, int colours, int row, int column) {
  const int foreground = cell.attribute & 0x0F;
  const int background = cell.attribute >> 4;
  const uint32_t glyph = CP437_UNICODE[cell.character];
  ASSERT_EQ(shown.chars[0], glyph) << "glyph at " << column << "," << row;

  const int want_fg = ansi_colour(foreground & 7) + (colours >= 16 ? (foreground & 8) : 0);
  const int want_bg = ansi_colour(background);
  const int got_fg = VTERM_COLOR_IS_DEFAULT_FG(&shown.fg) ? 7 : shown.fg.indexed.idx;
  const int got_bg = VTERM_COLOR_IS_DEFAULT_BG(&shown.bg) ? 0 : shown.bg.indexed.idx;
  ASSERT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&shown.fg) || VTERM_COLOR_IS_INDEXED(&shown.fg));
  ASSERT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&shown.bg) || VTERM_COLOR_IS_INDEXED(&shown.bg));
  ASSERT_EQ(got_fg, want_fg) << "foreground at " << column << "," << row << " attribute "
                             << int(cell.attribute);
  ASSERT_EQ(got_bg, want_bg) << "background at " << column << "," << row << " attribute "
                             << int(cell.attribute);
  ASSERT_EQ(shown.attrs.bold != 0, colours < 16 && foreground >= 8)
      << "bold at " << column << "," << row;
}

struct TerminalType {
  const char* name;
  int colours;
};

class RendererOnTerminal : public ::testing::TestWithParam<TerminalType> {
 protected:
  void SetUp() override { console_reset(); }
  void TearDown() override {
    display_close();
    renderer_close();
  }
};

TEST_P(RendererOnTerminal, ShowsTheCellsGlyphsAndColours) {
  const TerminalType type = GetParam();
  VirtualTerminal terminal(CONSOLE_ROWS, CONSOLE_COLUMNS);
  ASSERT_TRUE(terminal.ok());
  std::string error;
  ASSERT_TRUE(renderer_open(type.name, terminal.slave(), terminal.slave(), error)) << error;
  display_open(curses_display());
  ASSERT_EQ(renderer_colours(), type.colours);

  put_pattern();
  con_gotoxy(10, 5);
  display_update();
  ASSERT_TRUE(terminal.settle());
  for (int row = 1; row <= CONSOLE_ROWS; ++row)
    for (int column = 1; column <= CONSOLE_COLUMNS; ++column) {
      VTermScreenCell shown = terminal.cell(row - 1, column - 1);
      expect_cell(shown, pattern(row, column), type.colours, row, column);
    }

  // A change of one cell sends that cell, not the screen.
  con_put_cell(40, 12, {0xFB, 0x1F});
  display_update();
  ASSERT_TRUE(terminal.settle());
  VTermScreenCell shown = terminal.cell(11, 39);
  expect_cell(shown, {0xFB, 0x1F}, type.colours, 12, 40);
  EXPECT_LT(terminal.last_output().size(), 64u) << terminal.last_output();

  // Nothing changed, nothing sent.
  display_update();
  ASSERT_TRUE(terminal.settle());
  EXPECT_EQ(terminal.last_output(), "");
}

INSTANTIATE_TEST_SUITE_P(Types, RendererOnTerminal,
                         ::testing::Values(TerminalType{"xterm-256color", 16},
                                           TerminalType{"xterm", 8}, TerminalType{"linux", 8}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// A terminal smaller than the cells shows the top-left part that fits above
// a notice in its last row, in reverse video, cut at its right edge.
TEST(Renderer, ASmallerTerminalShowsWhatFitsAboveANotice) {
  static constexpr struct {
    int rows, columns;
    int cell_rows;  // rows of cells shown above the notice
    const char* notice;
  } CASES[] = {
      {24, 80, 23, "terminal is 80x24: 80x25 needed"},
      {25, 79, 24, "terminal is 79x25: 80x25 needed"},
      {30, 60, 25, "terminal is 60x30: 80x25 needed"},
      {10, 30, 9, "terminal is 30x10: 80x25 needed"},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    console_reset();
    VirtualTerminal terminal(c.rows, c.columns);
    ASSERT_TRUE(show_on(terminal));
    put_pattern();
    con_gotoxy(5, 25);  // the cursor on a row that does not fit
    display_update();
    ASSERT_TRUE(terminal.settle());
    const int columns = c.columns < CONSOLE_COLUMNS ? c.columns : CONSOLE_COLUMNS;
    for (int row = 1; row <= c.cell_rows; ++row)
      for (int column = 1; column <= columns; ++column) {
        VTermScreenCell shown = terminal.cell(row - 1, column - 1);
        expect_cell(shown, pattern(row, column), 16, row, column);
      }
    EXPECT_EQ(terminal.row_text(c.rows - 1), std::string(c.notice).substr(0, c.columns));
    EXPECT_TRUE(terminal.cell(c.rows - 1, 0).attrs.reverse);
    EXPECT_EQ(renderer_size_notice(), c.notice);
    display_close();
    renderer_close();
    EXPECT_EQ(renderer_size_notice(), "");
  }
}

// A resize is seen at the next update and the screen drawn again whole for
// the new size: growing to 80 x 25 shows every row and drops the notice,
// shrinking brings it back.
TEST(Renderer, AResizedTerminalIsRedrawnForItsNewSize) {
  static constexpr struct {
    int rows;
    const char* notice;
  } SIZES[] = {{24, "terminal is 80x24: 80x25 needed"},
               {25, ""},
               {20, "terminal is 80x20: 80x25 needed"},
               {25, ""}};
  console_reset();
  VirtualTerminal terminal(SIZES[0].rows, CONSOLE_COLUMNS);
  ASSERT_TRUE(show_on(terminal));
  put_pattern();
  for (const auto& size : SIZES) {
    SCOPED_TRACE(size.rows);
    ASSERT_TRUE(terminal.resize(size.rows, CONSOLE_COLUMNS));
    ASSERT_EQ(raise(SIGWINCH), 0);
    display_update();
    ASSERT_TRUE(terminal.settle());
    const int cell_rows = size.notice[0] == '\0' ? CONSOLE_ROWS : size.rows - 1;
    for (int row = 1; row <= cell_rows; ++row)
      for (int column = 1; column <= CONSOLE_COLUMNS; ++column) {
        VTermScreenCell shown = terminal.cell(row - 1, column - 1);
        expect_cell(shown, pattern(row, column), 16, row, column);
      }
    if (size.notice[0] != '\0') {
      EXPECT_EQ(terminal.row_text(size.rows - 1), size.notice);
    }
    EXPECT_EQ(renderer_size_notice(), size.notice);
  }
  display_close();
  renderer_close();
}

// A terminal type that is not known, or one that cannot address the cursor,
// is refused with its name and the reason: the console then runs headless.
TEST(Renderer, TerminalsThatCannotShowTheCellsAreRefusedWithAReason) {
  static constexpr struct {
    const char* type;
    const char* reason;
  } CASES[] = {{"no-such-terminal-type", "\"no-such-terminal-type\" is not known"},
               {"dumb", "\"dumb\" cannot address the cursor"}};
  for (const auto& c : CASES) {
    VirtualTerminal terminal(CONSOLE_ROWS, CONSOLE_COLUMNS);
    ASSERT_TRUE(terminal.ok());
    std::string error;
    EXPECT_FALSE(renderer_open(c.type, terminal.slave(), terminal.slave(), error)) << c.type;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_FALSE(renderer_is_open()) << c.type;
  }
}

}  // namespace
