// The real Quarnel program run as an operator runs it: on a terminal, in a
// directory holding its settings files, with COM1 wired to a line that the
// test writes the broadcast into. Everything is checked from the outside:
// the screen as the terminal shows it, the files, the logs, the exit status.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "broadcast.h"
#include "quarnel_fixture.h"
#include "tests/support/pty_terminal.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The status screen's frame as the terminal shows it.
const std::string TOP_BORDER = " ╒" + [] {
  std::string line;
  for (int i = 0; i < 76; ++i) line += "═";
  return line;
}() + "╕ ";

class QuarnelRun : public QuarnelFixture {
 protected:
  void SetUp() override {
    QuarnelFixture::SetUp();
    set_type(0, "NEWS", "GZ", "C:\\NEWS");
    set_type(1, "MAIL", "BAG", "C:\\MAIL\\");
    set_type(2, "FIDO", "XXX", "C:\\FIDO");
    for (const char* directory : {"NEWS", "MAIL", "FIDO"}) fs::create_directory(at(directory));
  }

  void start(std::vector<std::string> environment = {}) {
    environment.push_back("QUARNEL_COM1=" + line_.device());
    environment.push_back("TERM=xterm-256color");
    ASSERT_TRUE(terminal_.start(QUARNEL_PROGRAM, root_.string(), environment));
  }

  // Waits until the program runs its main loop. Start-up ends by throwing
  // away what the line brought meanwhile, so the test sends filler until the
  // screen shows received bytes: from then on nothing sent is thrown away.
  void start_running(std::vector<std::string> environment = {}) {
    write_settings();
    start(std::move(environment));
    ASSERT_TRUE(terminal_.wait_for_text("SYSTEM INFORMATION")) << terminal_.screen_text();
    const bool receiving = wait_until([&] {
      line_.write_all(std::string(1, '\0'));
      return field(6, 71, 76) != "      ";
    });
    ASSERT_TRUE(receiving) << terminal_.screen_text();
  }

  std::string row(int number) { return terminal_.row_text(number); }
  // Columns first..last of a row (1-based, inclusive).
  std::string field(int row_number, int first, int last) {
    std::string text;
    for (int column = first; column <= last; ++column) text += terminal_.cell(column, row_number).text;
    return text;
  }

  bool wait_for_field(int row_number, int first, const std::string& text,
                      std::chrono::milliseconds limit = 30s) {
    const int last = first + static_cast<int>(text.size()) - 1;
    return wait_until([&] { return field(row_number, first, last) == text; }, limit);
  }

  std::string statistics() { return read_bytes(at("LOGS/quarnel.sta")); }

  PtyTerminal terminal_;
};

constexpr char TIME[] = "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]";

TEST_F(QuarnelRun, DeliversAcceptedFilesAndShowsTheRunOnScreen) {
  write_settings();
  start();
  ASSERT_TRUE(wait_until([&] {
    return statistics().find("Quarnel Started") != std::string::npos &&
           field(23, 4, 17) == "16550 Uart  : ";
  })) << terminal_.screen_text();
  EXPECT_EQ(row(2), TOP_BORDER);
  EXPECT_EQ(field(20, 23, 27), "(DOS)");
  EXPECT_EQ(field(22, 4, 31), "Flow Control: Yes (√) No ( )");
  EXPECT_EQ(field(23, 4, 31), "16550 Uart  : Yes (√) No ( )");
  EXPECT_EQ(field(3, 71, 76), "000000");
  EXPECT_EQ(field(6, 71, 76), "      ");  // nothing received yet
  EXPECT_EQ(field(7, 71, 76), "      ");
  // From here on as every other run.
  const bool receiving = wait_until([&] {
    line_.write_all(std::string(1, '\0'));
    return field(6, 71, 76) != "      ";
  });
  ASSERT_TRUE(receiving) << terminal_.screen_text();

  const std::string news1 = test_body(30000, 1);
  const std::string mail = test_body(1, 2);
  const std::string fido = test_body(4321, 3);
  const std::string news2 = test_body(70000, 4);
  std::string stream = "noise before the first header";
  stream += framed_file("NEWS", "ZIPA", "FIRSTNEWS.GZ", news1);
  stream += framed_file("MAIL", "ZIPA", "LETTERS.BAG", mail);
  stream += framed_file("TEST", "ZIPA", "UNWANTED.TXT", test_body(500, 5));
  // A footprint that names another file: the header is jumped over.
  stream += broadcast_record("NEWS", "ZIPA", "BROKEN.GZ", 100, "TOP") + test_body(100, 6) +
            broadcast_record("NEWS", "ZIPA", "OTHER.GZ", 100, "BOT");
  stream += framed_file("FIDO", "ZIPB", "ABCDFILENAME.ZIP", fido);
  stream += framed_file("news", "ZIPA", "SECONDNEWS.GZ", news2);
  ASSERT_TRUE(line_.write_all(stream));
  keep_line_busy();

  ASSERT_TRUE(wait_for_field(3, 71, "000004")) << terminal_.screen_text();
  // One frame may bring several deliveries, and the terminal may have read
  // only part of it yet: wait for its last rows too.
  ASSERT_TRUE(wait_until([&] {
    return field(4, 71, 76) == "000001" && field(5, 71, 76) == "000001" && field(11, 18, 32) == "news0002.GZ    " &&
           field(14, 18, 25) == "C:\\NEWS\\";
  })) << terminal_.screen_text();
  EXPECT_EQ(read_bytes(at("NEWS/NEWS0000.GZ")), news1);
  EXPECT_EQ(read_bytes(at("MAIL/MAIL0001.BAG")), mail);
  EXPECT_EQ(read_bytes(at("FIDO/FILENAME.end")), fido);
  EXPECT_EQ(read_bytes(at("NEWS/news0002.GZ")), news2);

  // Counters, buffer position, panels, error line: as the last delivery left them.
  EXPECT_EQ(field(4, 71, 76), "000001");  // the jumped header
  EXPECT_EQ(field(5, 71, 76), "000001");  // the unwanted type
  // The write position has passed the whole stream (filler goes on behind it).
  const long written = std::stol(field(6, 71, 76));
  EXPECT_GE(written, static_cast<long>(stream.size()));
  EXPECT_LT(written, static_cast<long>(stream.size()) + 50000);
  EXPECT_EQ(field(5, 18, 39), std::string(22, ' '));  // incoming cleared by the delivery
  EXPECT_EQ(field(11, 18, 32), "news0002.GZ    ");
  EXPECT_EQ(field(12, 18, 32), "news           ");
  EXPECT_EQ(field(13, 18, 24), "70000  ");
  EXPECT_EQ(field(14, 18, 25), "C:\\NEWS\\");
  EXPECT_EQ(field(18, 4, 63), std::string(60, ' '));

  // Colours as the operator sees them: white frame and yellow headings on
  // blue, green and red counters, red previous-file values.
  const struct {
    int column, row, foreground;
  } colours[] = {{2, 2, 15}, {4, 3, 14}, {53, 3, 15}, {71, 3, 10}, {71, 4, 12},
                 {71, 5, 12}, {71, 6, 10}, {71, 7, 14}, {18, 11, 12}, {23, 20, 7},
                 {2, 25, 10}, {2, 1, 14}};
  for (const auto& c : colours) {
    const ScreenCell cell = terminal_.cell(c.column, c.row);
    EXPECT_EQ(cell.foreground, c.foreground) << "(" << c.column << ", " << c.row << ")";
    EXPECT_EQ(cell.background, 1) << "(" << c.column << ", " << c.row << ")";
  }

  terminal_.type("\x1b");
  EXPECT_EQ(terminal_.wait_exit(), 0);
  const std::vector<std::string> lines = lines_of(statistics());
  ASSERT_EQ(lines.size(), 7u) << statistics();
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(std::string(TIME) + " Quarnel Started\r")));
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(std::string(TIME) + " NEWS ZIPA FIRSTNEWS\\.GZ     030000\r")))
      << lines[1];
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(std::string(TIME) +
                                                    " NEWS ZIPA BROKEN\\.GZ        000100 \\(Aborted\\) .*\r")))
      << lines[3];
  EXPECT_TRUE(std::regex_match(lines[6], std::regex(std::string(TIME) + " Quarnel Terminated\r")));
  EXPECT_NE(read_bytes(at("LOGS/ferrors.dat")).find("BROKEN.GZ"), std::string::npos);
}

struct SystemCase {
  const char* system_type;
  const char* uart;
  const char* label;  // at (23, 20), 14 columns
  const char* fifo;   // behind "16550 Uart  : "
};

const SystemCase SYSTEMS[] = {
    {"2", "16550a", "(OS/2 (Warp) ", "Yes (√) No ( )"},
    {"3", "16450", "(DesqView)   ", "Yes ( ) No (√)"},
    {"5", "8250", "             ", "Yes ( ) No (√)"},
};

void PrintTo(const SystemCase& c, std::ostream* out) { *out << c.uart; }

class QuarnelSystem : public QuarnelRun, public ::testing::WithParamInterface<SystemCase> {};

// The system information shows the configured environment and what the
// driver found: a FIFO only on a 16550A.
TEST_P(QuarnelSystem, InformationShowsTheEnvironmentAndTheUart) {
  set(comm_.system_type, GetParam().system_type);
  start_running({std::string("QUARNEL_UART=") + GetParam().uart});
  EXPECT_EQ(field(20, 23, 35), GetParam().label);
  EXPECT_EQ(field(22, 4, 31), "Flow Control: Yes (√) No ( )");
  EXPECT_EQ(field(23, 4, 31), std::string("16550 Uart  : ") + GetParam().fifo);
  terminal_.type("\x1b");
  EXPECT_EQ(terminal_.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Uarts, QuarnelSystem, ::testing::ValuesIn(SYSTEMS),
                         [](const auto& info) { return std::string(info.param.uart); });

TEST_F(QuarnelRun, KeysOtherThanEscLeaveTheRunAlone) {
  start_running();
  // Enter, F10, a letter, Up; then a file must still be received.
  terminal_.type("\r");
  terminal_.type("\x1b[21~");
  terminal_.type("q");
  terminal_.type("\x1b[A");
  const std::string body = test_body(1000, 7);
  ASSERT_TRUE(line_.write_all(framed_file("NEWS", "ZIPA", "AFTERKEYS.GZ", body)));
  keep_line_busy();
  ASSERT_TRUE(wait_for_field(3, 71, "000001")) << terminal_.screen_text();
  EXPECT_TRUE(terminal_.running());
  EXPECT_EQ(read_bytes(at("NEWS/NEWS0000.GZ")), body);
  terminal_.type("\x1b");
  EXPECT_EQ(terminal_.wait_exit(), 0);
}

// Ctrl+C is the PC's Ctrl-Break: the driver catches it and the run goes on;
// the keystroke it leaves behind must not hide a later Esc.
TEST_F(QuarnelRun, CtrlBreakDoesNotEndTheRunNorBlockEsc) {
  start_running();
  terminal_.type("\x03");
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(terminal_.running());
  terminal_.type("\x1b");
  EXPECT_EQ(terminal_.wait_exit(), 0);
}

struct EndingCase {
  const char* name;
  void (*end)(PtyTerminal&);
};

const EndingCase ENDINGS[] = {
    {"Esc", [](PtyTerminal& t) { t.type("\x1b"); }},
    {"SIGTERM", [](PtyTerminal& t) { t.signal(SIGTERM); }},
    {"SIGHUP", [](PtyTerminal& t) { t.signal(SIGHUP); }},
    {"SIGINT", [](PtyTerminal& t) { t.signal(SIGINT); }},
};

void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

class QuarnelEnding : public QuarnelRun, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(QuarnelEnding, MidStreamEndsInOrder) {
  start_running();
  // A large file, sent slowly, is still coming in when the run is ended.
  const std::string body = test_body(200000, 8);
  std::thread sender([&] { line_.write_paced(framed_file("NEWS", "ZIPA", "LARGE.GZ", body), 20000); });
  ASSERT_TRUE(wait_until([&] { return field(6, 71, 76) != "      "; })) << terminal_.screen_text();
  GetParam().end(terminal_);
  const int status = terminal_.wait_exit();
  line_.stop();
  sender.join();
  EXPECT_EQ(status, 0) << terminal_.screen_text();

  // The closing text stands alone on the cleared screen, one blank row above.
  const std::vector<std::string> screen = lines_of(terminal_.screen_text());
  size_t closing = 0;
  while (closing < screen.size() && screen[closing].rfind("Quarnel Terminated Properly", 0) != 0) ++closing;
  ASSERT_LT(closing, screen.size()) << terminal_.screen_text();
  ASSERT_GT(closing, 0u);
  EXPECT_EQ(screen[closing - 1].find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(terminal_.screen_text().find("SYSTEM INFORMATION"), std::string::npos);

  const std::vector<std::string> lines = lines_of(statistics());
  ASSERT_EQ(lines.size(), 2u) << statistics();
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(std::string(TIME) + " Quarnel Terminated\r")));
  EXPECT_FALSE(fs::exists(at("NEWS/NEWS0000.GZ")));

  // The terminal is handed back in its ordinary mode with the cursor shown.
  termios mode{};
  ASSERT_EQ(tcgetattr(terminal_.master(), &mode), 0);
  EXPECT_TRUE(mode.c_lflag & ICANON);
  EXPECT_TRUE(mode.c_lflag & ECHO);
  const std::string output = terminal_.output();
  const size_t hidden = output.rfind("\x1b[?25l");
  if (hidden != std::string::npos) {
    EXPECT_LT(hidden, output.rfind("\x1b[?25h"));
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, QuarnelEnding, ::testing::ValuesIn(ENDINGS),
                         [](const auto& info) { return std::string(info.param.name); });

struct StartFailure {
  const char* name;
  void (*change)(CommSettings&);
  const char* message;
  std::vector<std::string> environment;
};

const StartFailure START_FAILURES[] = {
    {"PortZero", [](CommSettings& c) { std::strcpy(c.port_number, "0"); }, "Port must be 1 to 16", {}},
    {"Port17", [](CommSettings& c) { std::strcpy(c.port_number, "17"); }, "Port must be 1 to 16", {}},
    {"Port5", [](CommSettings& c) { std::strcpy(c.port_number, "5"); }, "No such port.", {}},
    {"Port16", [](CommSettings& c) { std::strcpy(c.port_number, "16"); }, "No such port.", {}},
    {"UnlistedBaudRate", [](CommSettings& c) { std::strcpy(c.baud_rate, "14400"); },
     "Cannot recognize baud rate = 14400", {}},
    {"Irq9", [](CommSettings& c) { std::strcpy(c.irq, "9"); }, "No such IRQ", {}},
    {"NoUartAtAddress", [](CommSettings& c) { std::strcpy(c.port_address, "2f0"); },
     "Bad or missing UART.", {}},
    {"FarHeapExhausted", [](CommSettings&) {}, "No buffer available.", {"QUARNEL_FAR_HEAP_BYTES=0"}},
};

void PrintTo(const StartFailure& c, std::ostream* out) { *out << c.name; }

class QuarnelStartFailure : public QuarnelRun, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(QuarnelStartFailure, EndsWithItsMessageAndStatusOne) {
  GetParam().change(comm_);
  write_settings();
  start(GetParam().environment);
  EXPECT_EQ(terminal_.wait_exit(), 1);
  EXPECT_NE(terminal_.screen_text().find(GetParam().message), std::string::npos) << terminal_.screen_text();
  // Nothing was started: no statistics line, no status screen left behind.
  EXPECT_FALSE(fs::exists(at("LOGS/quarnel.sta")));
  EXPECT_EQ(terminal_.screen_text().find("SYSTEM INFORMATION"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Settings, QuarnelStartFailure, ::testing::ValuesIn(START_FAILURES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuarnelRun, MissingCommDatIsReportedThenThePortIsRefused) {
  write_settings(false);
  start();
  EXPECT_EQ(terminal_.wait_exit(60s), 1);
  const std::string screen = terminal_.screen_text();
  const size_t missing = screen.find("Can not open COMM.DAT!");
  ASSERT_NE(missing, std::string::npos) << screen;
  EXPECT_NE(screen.find("Port must be 1 to 16", missing), std::string::npos) << screen;
}

TEST_F(QuarnelRun, MissingDestinationDirectoryEndsTheRunInOrder) {
  fs::remove(at("MAIL"));
  start_running();
  const std::string news = test_body(5000, 9);
  ASSERT_TRUE(line_.write_all(framed_file("NEWS", "ZIPA", "FIRST.GZ", news) +
                              framed_file("MAIL", "ZIPA", "LOST.BAG", test_body(100, 10))));
  keep_line_busy();
  EXPECT_EQ(terminal_.wait_exit(), 0);
  EXPECT_EQ(read_bytes(at("NEWS/NEWS0000.GZ")), news);
  const std::string screen = terminal_.screen_text();
  EXPECT_NE(screen.find("Quarnel Terminated Properly"), std::string::npos) << screen;
  // The reason stays readable after the end.
  EXPECT_NE(screen.find("Error opening C:\\MAIL\\MAIL0001.BAG"), std::string::npos) << screen;
  const std::vector<std::string> lines = lines_of(statistics());
  ASSERT_EQ(lines.size(), 3u) << statistics();
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(std::string(TIME) + " Quarnel Terminated\r")));
}

// At the full line rate, a statistics directory that cannot be opened costs a
// one-second pause per file; the driver's queue fills meanwhile and RTS must
// hold the sender back so that nothing is lost.
TEST_F(QuarnelRun, NothingIsLostAtTheFullLineRateWhileLoggingStalls) {
  set(comm_.stats_dir, "C:\\NOWHERE");
  start_running();
  std::vector<std::string> bodies;
  std::string stream;
  for (uint32_t i = 0; i < 8; ++i) {
    bodies.push_back(test_body(12000 + 3001 * i, 100 + i));
    stream += framed_file("NEWS", "ZIPA", "PACED.GZ", bodies.back());
  }
  ASSERT_TRUE(line_.write_paced(stream, 11520)) << terminal_.screen_text();
  keep_line_busy();
  ASSERT_TRUE(wait_for_field(3, 71, "000008", 120s)) << terminal_.screen_text();
  for (size_t i = 0; i < bodies.size(); ++i) {
    const std::string name = "NEWS/NEWS000" + std::to_string(i) + ".GZ";
    EXPECT_EQ(read_bytes(at(name)), bodies[i]) << name;
  }
  EXPECT_EQ(field(18, 4, 25), "                      ");  // the last delivery cleared the message
  terminal_.type("\x1b");
  EXPECT_EQ(terminal_.wait_exit(), 0);
}

// Without a terminal the run's messages and deliveries are lines on standard
// output, for a service's log.
TEST_F(QuarnelRun, HeadlessRunReportsOnStandardOutput) {
  write_settings();
  const std::string output_path = at("output.txt");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int out = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::setenv("QUARNEL_COM1", line_.device().c_str(), 1);
    ::setsid();
    ::execl(QUARNEL_PROGRAM, QUARNEL_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }
  // Running its main loop once a dumped file is reported (start-up throws
  // away what came before).
  const std::string unwanted = framed_file("TEST", "ZIPA", "UNWANTED.TXT", test_body(10, 12));
  const bool running = wait_until([&] {
    line_.write_all(unwanted + std::string(64, '\0'));
    return read_bytes(output_path).find("Unknown") != std::string::npos;
  });
  ASSERT_TRUE(running) << read_bytes(output_path);
  const std::string body = test_body(2000, 11);
  ASSERT_TRUE(line_.write_all(framed_file("NEWS", "ZIPA", "HEADLESS.GZ", body)));
  keep_line_busy();
  ASSERT_TRUE(wait_until([&] { return fs::exists(at("NEWS/NEWS0000.GZ")); }));
  ::kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_bytes(at("NEWS/NEWS0000.GZ")), body);
  // The start and the dumped files of the start, then the delivery and the
  // end; every line behind its time stamp.
  std::vector<std::string> lines;
  const std::regex stamp("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{4} ");
  for (const std::string& line : lines_of(read_bytes(output_path))) {
    std::smatch found;
    lines.push_back(std::regex_search(line, found, stamp) ? line.substr(static_cast<size_t>(found.length()))
                                                          : "(no time stamp) " + line);
  }
  ASSERT_GE(lines.size(), 6u) << read_bytes(output_path);
  const std::vector<std::string> end(lines.end() - 3, lines.end());
  const std::string directory = fs::canonical(root_).string();
  ASSERT_EQ(end[0], "file written path=" + directory +
                        "/NEWS/NEWS0000.GZ type=NEWS code=ZIPA name=HEADLESS.GZ length=2000")
      << read_bytes(output_path);
  EXPECT_EQ(end[1].rfind("end reason=signal written=1 errors=0 dumped=", 0), 0u) << read_bytes(output_path);
  EXPECT_EQ(end[2], "Quarnel Terminated Properly") << read_bytes(output_path);
  EXPECT_EQ(lines[0].rfind("start version=v1.042b directory=" + directory + " port=COM1 ", 0), 0u)
      << read_bytes(output_path);
  const std::string line_opened = "line opened port=COM1 line=" + line_.device() + " kind=tty";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), line_opened), 1) << read_bytes(output_path);
  for (auto line = lines.begin() + 1; line != lines.end() - 3; ++line) {
    if (line->rfind("destination ", 0) == 0 || line->rfind("start-up flush discarded bytes=", 0) == 0) continue;
    if (*line == line_opened) continue;
    if (*line == "file dumped reason=unaccepted-type name=UNWANTED.TXT type=TEST length=10") continue;
    EXPECT_EQ(*line, "Unknown/Unwanted file format (TEST), Dumping file!");
  }
}

}  // namespace
