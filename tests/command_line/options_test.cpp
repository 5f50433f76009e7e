// The programs' command lines, run as an operator runs them: every option,
// good and bad, with the status and the text it must give, and that a
// misused command line starts nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/program_runner.h"

namespace {

// One command line for one program, with its expected exit status and the stream that must contain
// `text`. The other stream must be exactly empty.
struct OptionCase {
  const char* program;
  std::vector<std::string> args;
  int status;
  bool on_stdout;      // where the text is expected; the other stream stays empty
  std::string text;    // a part of that stream
};

// The version text follows each program's name, for example qrsend followed by a space and
// VERSION.
const std::string VERSION = QUARNEL_PROJECT_VERSION;

// Any name not matched, which in the table is only "qrprep", falls through to the qrprep program.
std::string program_path(const std::string& name) {
  if (name == "Quarnel") return QUARNEL_PROGRAM;
  if (name == "QRCFG") return QRCFG_PROGRAM;
  if (name == "qrsend") return QRSEND_PROGRAM;
  return QRPREP_PROGRAM;
}

// Quarnel, QRCFG and qrprep exit 2 for a misused command line and 1 for a sound one that cannot
// run, such as a missing directory, no terminal on /dev/null, or no receiver. qrsend gives 1 even
// for an unknown option. Short options are read left to right: "-Vx" shows the version before x is
// reached, while "-xV" fails on x.
const OptionCase OPTION_CASES[] = {
    {"Quarnel", {"--version"}, 0, true, "Quarnel " + VERSION},
    {"Quarnel", {"-V"}, 0, true, "Quarnel " + VERSION},
    {"Quarnel", {"--help"}, 0, true, "usage: Quarnel [-C DIR] [--headless]\n"},
    {"Quarnel", {"-h"}, 0, true, "  -C, --directory DIR  run in DIR"},
    {"Quarnel", {"--headless", "--help"}, 0, true, "      --headless       no status screen"},
    {"Quarnel", {"--bogus"}, 2, false, "Quarnel: unknown option '--bogus'\nusage: Quarnel [-C DIR] [--headless]\n"},
    {"Quarnel", {"-x"}, 2, false, "Quarnel: unknown option '-x'\nusage: "},
    {"Quarnel", {"-Vx"}, 0, true, "Quarnel " + VERSION},
    {"Quarnel", {"-xV"}, 2, false, "Quarnel: unknown option '-x'\n"},
    {"Quarnel", {"receive"}, 2, false, "Quarnel: unexpected argument 'receive'\nusage: "},
    {"Quarnel", {"--headless", "now"}, 2, false, "Quarnel: unexpected argument 'now'\n"},
    {"Quarnel", {"--status"}, 1, false, "Quarnel: no receiver publishes its figures in "},
    {"Quarnel", {"--status", "-C", "/nonexistent/station"}, 1, false, "Quarnel: cannot run in /nonexistent/station"},
    {"Quarnel", {"-C"}, 2, false, "Quarnel: option -C (--directory) needs a directory\nusage: "},
    {"Quarnel", {"--directory="}, 2, false, "Quarnel: option -C (--directory) needs a directory\n"},
    {"Quarnel", {"--help=me"}, 2, false, "Quarnel: unknown option '--help=me'\n"},
    {"Quarnel", {"-C", "/nonexistent/station"}, 1, false,
     "Quarnel: cannot run in /nonexistent/station: No such file or directory\n"},
    {"QRCFG", {"--version"}, 0, true, "QRCFG " + VERSION},
    {"QRCFG", {"-V"}, 0, true, "QRCFG " + VERSION},
    {"QRCFG", {"--help"}, 0, true, "usage: QRCFG [-C DIR]\n"},
    {"QRCFG", {"--headless"}, 2, false, "QRCFG: unknown option '--headless'\nusage: QRCFG [-C DIR]\n"},
    {"QRCFG", {"--status"}, 2, false, "QRCFG: unknown option '--status'\n"},
    {"QRCFG", {"Comm.DAT"}, 2, false, "QRCFG: unexpected argument 'Comm.DAT'\n"},
    {"QRCFG", {}, 1, false, "QRCFG needs a terminal"},
    {"QRCFG", {"-C", "."}, 1, false, "QRCFG needs a terminal"},
    {"qrsend", {"--version"}, 0, true, "qrsend " + VERSION},
    {"qrsend", {"-V"}, 0, true, "qrsend " + VERSION},
    {"qrsend", {"--help"}, 0, true, "  -V, --version          show the version and end\n"},
    {"qrsend", {"--bogus"}, 1, false, "qrsend: unknown option --bogus"},
    {"qrprep", {"--version"}, 0, true, "qrprep " + VERSION},
    {"qrprep", {"--help"}, 0, true, "usage: qrprep [-C DIR]\n"},
    {"qrprep", {"now"}, 2, false, "qrprep: unexpected argument 'now'\n"},
    {"qrprep", {"--headless"}, 2, false, "qrprep: unknown option '--headless'\n"},
    {"qrprep", {"-C", "/nonexistent/station"}, 1, false, "qrprep: cannot run in /nonexistent/station"},
};

class CommandLine : public TempDirTest {
 protected:
  // Runs with standard input /dev/null, in the test's directory.
  ProgramOutcome run(const std::string& program, const std::vector<std::string>& args) {
    // argv[0] is the built program's path, followed by the case's arguments unchanged.
    std::vector<std::string> argv{program_path(program)};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, root_.string(), 20000);
  }
};

// Builds the trace label, for example Quarnel '-C' '/x'. Quoting makes an empty argument show as
// ''.
std::string described(const OptionCase& c) {
  std::string text = c.program;
  for (const std::string& a : c.args) text += " '" + a + "'";
  return text;
}

TEST_F(CommandLine, EachOptionGivesItsStatusAndText) {
  for (const OptionCase& c : OPTION_CASES) {
    SCOPED_TRACE(described(c));
    const ProgramOutcome outcome = run(c.program, c.args);
    EXPECT_EQ(outcome.status, c.status);
    const std::string& expected_in = c.on_stdout ? outcome.out : outcome.err;
    const std::string& quiet = c.on_stdout ? outcome.err : outcome.out;
    EXPECT_NE(expected_in.find(c.text), std::string::npos) << "stdout:\n" << outcome.out << "stderr:\n" << outcome.err;
    // Exactly empty, so help text must not also go to stderr and error text must not go to stdout.
    EXPECT_EQ(quiet, "");
  }
}

TEST_F(CommandLine, VersionIsOneLine) {
  for (const char* program : {"Quarnel", "QRCFG", "qrsend", "qrprep"}) {
    SCOPED_TRACE(program);
    const ProgramOutcome outcome = run(program, {"--version"});
    // Needed before the check below: on empty output, size() - 1 wraps to npos, which is what find
    // returns, so the check would pass.
    ASSERT_FALSE(outcome.out.empty());
    // The first newline must be the last byte. For "qrsend 1.0\n" (11 bytes) find gives 10, which
    // is size() - 1.
    EXPECT_EQ(outcome.out.find('\n'), outcome.out.size() - 1) << outcome.out;
  }
}

// A misused command line starts nothing: no settings files are looked for,
// nothing is written into the directory.
TEST_F(CommandLine, MisusedCommandLineStartsNothing) {
  for (const char* program : {"Quarnel", "qrprep"}) {
    SCOPED_TRACE(program);
    // Starts with "--headless" but is not that option: it must be refused as unknown (status 2)
    // rather than taken as a prefix match.
    const ProgramOutcome outcome = run(program, {"--headless-please"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_FALSE(std::filesystem::exists(at("Comm.DAT")));
    // Neither the settings file nor the QUARNEL directory may appear in the test directory after a
    // refused command line.
    EXPECT_FALSE(std::filesystem::exists(at("QUARNEL")));
  }
}

}  // namespace
