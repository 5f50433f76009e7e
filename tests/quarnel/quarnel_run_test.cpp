// The main loop, the operator's keys and the ends of a run, in process: bytes
// come from a source the test fills, keys from the BIOS keyboard buffer, and
// the program's exit is replaced by one that unwinds back into the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/attention.h"
#include "platform/bios/keyboard.h"
#include "platform/console/console.h"
#include "platform/console/signals.h"
#include "platform/machine/io_bus.h"
#include "platform/machine/memory.h"
#include "platform/machine/uart.h"
#include "receiver/byte_source.h"
#include "receiver/main_loop.h"
#include "receiver/multitasker.h"
#include "receiver/ring.h"
#include "receiver/scanner.h"
#include "receiver/start_up.h"
#include "receiver/status_screen.h"
#include "receiver/termination.h"
#include "settings/settings_in_memory.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_uart.h"

namespace {

struct ProgramEnded {
  int status;
};

// The program's exit never returns; neither does this one.
void unwinding_exit(int status) { throw ProgramEnded{status}; }

// A driver queue holding `waiting` bytes of 'x'; taking byte number `esc_at`
// (from 1) puts Esc into the keyboard buffer, as if typed at that moment.
struct TestLine {
  int32_t waiting = 0;
  int32_t taken = 0;
  int32_t esc_at = 0;
};
TestLine line;

const ByteSource TEST_SOURCE = {
    [] { return line.waiting - line.taken; },
    [](const uint8_t** bytes) -> int32_t {
      static const std::string QUEUE(4096, 'x');
      *bytes = reinterpret_cast<const uint8_t*>(QUEUE.data());
      int32_t together = std::min(line.waiting - line.taken, static_cast<int32_t>(QUEUE.size()));
      // A block ends with the byte during which the key is typed.
      if (line.esc_at > line.taken) together = std::min(together, line.esc_at - line.taken);
      return together;
    },
    [](int32_t count) {
      line.taken += count;
      if (line.taken == line.esc_at) bios_key_push(BIOS_KEY_ESC);
    },
};

class ReceiverRun : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    line = TestLine{};
    uint16_t key = 0;
    while (bios_key_peek(key)) bios_key_read();
    attention_lower();  // nothing of an earlier test waits any more
    console_reset();
    comm_settings = CommSettings{};
    std::snprintf(comm_settings.stats_dir, sizeof comm_settings.stats_dir, "%s", root_.c_str());
    std::snprintf(comm_settings.system_type, sizeof comm_settings.system_type, "0");
    set_byte_source(&TEST_SOURCE);
    set_termination_exit(unwinding_exit);
    ring_reset();
    scanner_reset();
  }

  void TearDown() override {
    set_byte_source(nullptr);
    set_termination_exit(nullptr);
    TempDirTest::TearDown();
  }

  // Runs passes of the main loop; the exit status, or -1 if the run goes on.
  static int run_passes(int passes) {
    try {
      for (int i = 0; i < passes; ++i) main_loop_pass();
    } catch (const ProgramEnded& ended) {
      return ended.status;
    }
    return -1;
  }

  static std::string row_text(int row, int first = 1, int last = CONSOLE_COLUMNS) {
    std::string text;
    for (int column = first; column <= last; ++column) {
      text += static_cast<char>(con_cell(column, row).character);
    }
    return text;
  }

  std::string statistics() { return read_bytes(at("quarnel.sta")); }

  void expect_orderly_end() {
    EXPECT_EQ(row_text(1), std::string(80, ' '));
    EXPECT_EQ(row_text(2, 1, 28), "Quarnel Terminated Properly ");
    EXPECT_EQ(con_cell(1, 2).attribute, BLACK * 16 + LIGHTGRAY);
    EXPECT_EQ(con_cell(80, 25).attribute, BLACK * 16 + LIGHTGRAY);  // cleared in black
    EXPECT_EQ(con_wherex(), 1);
    EXPECT_EQ(con_wherey(), 3);
    const std::string log = statistics();
    const std::string closing = " Quarnel Terminated\r\n";
    ASSERT_GE(log.size(), closing.size() + 8) << log;
    EXPECT_EQ(log.substr(log.size() - closing.size()), closing) << log;
  }
};

TEST_F(ReceiverRun, EscEndsTheRunWithinOneReceivedByte) {
  line.waiting = 4096;
  line.esc_at = 10;
  EXPECT_EQ(run_passes(1), 0);
  EXPECT_EQ(line.taken, 10);
  expect_orderly_end();
}

TEST_F(ReceiverRun, TypedKeysAreTakenOnePerPassAndOnlyEscEnds) {
  for (uint16_t key : {BIOS_KEY_ENTER, BIOS_KEY_F10, uint16_t{0x1E61}, BIOS_KEY_UP, BIOS_KEY_ESC}) bios_key_push(key);
  EXPECT_EQ(run_passes(4), -1);
  EXPECT_EQ(run_passes(1), 0);
  expect_orderly_end();
}

// Ctrl-Break leaves a keystroke of code 0, which reads as no key at all; it
// must not stand in front of a later Esc for ever.
TEST_F(ReceiverRun, CtrlBreakKeystrokeDoesNotHideALaterEsc) {
  bios_key_push(0x0000);
  bios_key_push(BIOS_KEY_ESC);
  EXPECT_EQ(run_passes(3), 0);
  expect_orderly_end();
}

// A termination request stays for the life of the process, so this run
// ends in a child process, through the program's real exit.
TEST_F(ReceiverRun, TerminationSignalEndsLikeEsc) {
  line.waiting = 100;
  EXPECT_EXIT(
      {
        set_termination_exit(nullptr);
        signals_install();
        main_loop_pass();
        if (receiver_terminated()) std::_Exit(3);  // nothing may end the run yet
        std::raise(SIGTERM);
        main_loop_pass();
        std::_Exit(4);  // the pass did not end the program
      },
      ::testing::ExitedWithCode(0), "");
  const std::string log = statistics();
  const std::string closing = " Quarnel Terminated\r\n";
  ASSERT_GE(log.size(), closing.size()) << log;
  EXPECT_EQ(log.substr(log.size() - closing.size()), closing) << log;
}

struct EndingCase {
  const char* what;
  void (*end)();
  bool reason_shown;
};

const EndingCase ENDINGS_AFTER_AN_ERROR[] = {
    {"destination cannot be created", [] { terminate_receiver(); }, true},
    {"Esc", [] { bios_key_push(BIOS_KEY_ESC); main_loop_pass(); }, false},
};

// The clearing at the end takes the error line away; a run that ended on the
// error keeps it in view below the closing text, an operator's end does not
// repeat an old message.
TEST_F(ReceiverRun, AnEndCausedByAnErrorKeepsItsReasonInView) {
  for (const EndingCase& ending : ENDINGS_AFTER_AN_ERROR) {
    set_termination_exit(unwinding_exit);
    console_reset();
    draw_status_screen();
    show_last_error("Error opening C:\\NEWS\\NEWS0000.GZ");
    try {
      ending.end();
      ADD_FAILURE() << ending.what << ": the run went on";
    } catch (const ProgramEnded& ended) {
      EXPECT_EQ(ended.status, 0) << ending.what;
    }
    EXPECT_EQ(row_text(2, 1, 27), "Quarnel Terminated Properly") << ending.what;
    const std::string reason = ending.reason_shown ? "Error opening C:\\NEWS\\NEWS0000.GZ" : "";
    EXPECT_EQ(row_text(4, 1, 34), reason + std::string(34 - reason.size(), ' ')) << ending.what;
  }
}

struct DriverResultCase {
  int16_t result;
  const char* message;  // nullptr: start-up goes on
};

const DriverResultCase DRIVER_RESULTS[] = {
    {0, nullptr},
    {5, nullptr},
    {-3, "No buffer available."},
    {-14, "Bad or missing UART."},
    {-17, "No such IRQ"},
};

TEST_F(ReceiverRun, NegativeDriverResultPrintsItsMessageAndEndsWithStatusOne) {
  for (const DriverResultCase& c : DRIVER_RESULTS) {
    set_termination_exit(unwinding_exit);
    console_reset();
    con_put_cell(80, 25, {'#', 0x1E});
    int status = -1;
    try {
      EXPECT_EQ(check_driver_result(c.result), 0) << c.result;
    } catch (const ProgramEnded& ended) {
      status = ended.status;
    }
    if (c.message == nullptr) {
      EXPECT_EQ(status, -1) << c.result;
      EXPECT_EQ(row_text(1), std::string(80, ' ')) << c.result;
      continue;
    }
    EXPECT_EQ(status, 1) << c.result;
    EXPECT_EQ(row_text(1, 1, static_cast<int>(std::strlen(c.message))), c.message);
    EXPECT_EQ(row_text(25, 80, 80), "#") << "the screen is left as it was";
  }
  EXPECT_FALSE(std::filesystem::exists(at("quarnel.sta")));
}

// Every system type gives the processor up on every pass until something
// happens or the clock ticks: types 1-4 as their environments' release
// services, any other type because a loop that polls flat out would only
// burn a core. Five idle passes span at least three clock ticks (165 ms)
// only when they wait for the ticks (the first may find an earlier wake-up
// pending).
TEST_F(ReceiverRun, EverySystemTypeGivesUpTheProcessor) {
  for (const char* system_type : {"1", "2", "3", "4", "0", "5", "7", "X"}) {
    std::snprintf(comm_settings.system_type, sizeof comm_settings.system_type, "%s", system_type);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run_passes(5), -1);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(160)) << "system type " << system_type;
  }
}

struct StartCase {
  const char* baud_rate;  // as the settings file holds it
  uint16_t divisor;
};

const StartCase STARTS[] = {{"115200", 1}, {"1 9200 ", 6}, {"300", 384}};

// Start-up against a UART on the bus: the port programmed at the configured
// rate, 8N1, DTR and RTS up with the interrupt output enabled; the screen
// drawn with what the driver reported; the start in the statistics file. The
// orderly end then drops DTR.
TEST_F(ReceiverRun, StartUpProgramsThePortAndRecordsTheStart) {
  set_byte_source(nullptr);
  for (const StartCase& c : STARTS) {
    SCOPED_TRACE(c.baud_rate);
    CommSettings stored = default_comm_settings();
    std::snprintf(stored.baud_rate, sizeof stored.baud_rate, "%s", c.baud_rate);
    std::snprintf(stored.stats_dir, sizeof stored.stats_dir, "%s", root_.c_str());
    write_default_comm_settings();
    ASSERT_TRUE(save_comm_settings(stored));
    write_default_file_types();
    std::filesystem::remove(at("quarnel.sta"));
    console_reset();
    set_termination_exit(unwinding_exit);

    TestUart* com = test_uart_map(0x3F8, 4);
    test_uart_set_modem(com, MSR_CTS | MSR_DSR | MSR_DCD);
    bool started = false;
    try {
      started = start_receiver();
    } catch (const ProgramEnded& ended) {
      ADD_FAILURE() << "start-up ended with status " << ended.status;
    }
    ASSERT_TRUE(started);
    const UartLineSettings line_settings = uart_line_settings(com->uart, nullptr);
    EXPECT_EQ(line_settings.divisor, c.divisor);
    EXPECT_EQ(line_settings.lcr & 0x3F, 0x03);  // 8 data bits, 1 stop bit, no parity
    EXPECT_EQ(line_settings.outputs, MCR_DTR | MCR_RTS);
    EXPECT_TRUE(io_in(0x3FC) & MCR_OUT2);
    EXPECT_EQ(row_text(20, 23, 27), "(DOS)");
    EXPECT_EQ(row_text(22, 4, 31), "Flow Control: Yes (\xFB) No ( )");
    EXPECT_EQ(row_text(23, 4, 31), "16550 Uart  : Yes (\xFB) No ( )");
    const std::string log = statistics();
    EXPECT_EQ(log.size(), 26u) << log;
    EXPECT_EQ(log.substr(8), " Quarnel Started\r\n") << log;
    EXPECT_EQ(log.substr(0, 8), row_text(1, 59, 66)) << "the start time of the screen";

    EXPECT_THROW(terminate_receiver(), ProgramEnded);
    EXPECT_EQ(uart_line_settings(com->uart, nullptr).outputs & MCR_DTR, 0);
    test_uart_unmap(com);
  }
}

TEST(QueueMemory, BlockStartsOnTheFirstParagraphInsideItsAllocation) {
  const FarPointer before = far_malloc(1);
  const uint16_t segment = alloc_paragraph_aligned(4096);
  const FarPointer after = far_malloc(1);
  ASSERT_NE(segment, 0);
  // The queue lies behind the block allocated before it and ends before the
  // one allocated after it.
  const uint32_t previous_block = before.segment * 16u + before.offset;
  const uint32_t queue = segment * 16u;
  const uint32_t next_block = after.segment * 16u + after.offset;
  EXPECT_GT(queue, previous_block);
  EXPECT_LE(queue + 4096, next_block);
  // The whole queue is usable memory.
  uint8_t* bytes = real_address(static_cast<uint16_t>(segment), 0);
  bytes[0] = 1;
  bytes[4095] = 2;
  EXPECT_EQ(bytes[4095], 2);
}

}  // namespace
