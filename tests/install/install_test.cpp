// What an operator installs: the manual pages, the installed tree, the
// systemd unit and the Debian package, each checked by the tool that judges
// it (mandoc and man, systemd-analyze, dpkg-deb and lintian).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/program_runner.h"

namespace {

namespace fs = std::filesystem;

// Compared with the start of each --version output, the .deb file name and the package's Version
// field.
const std::string VERSION = QUARNEL_PROJECT_VERSION;
// These names double as the manual page base names and as the keys that program_path accepts.
const char* const PROGRAMS[] = {"Quarnel", "QRCFG", "qrsend", "qrprep"};

// Everything an install puts under its prefix (the package has etc/ at the root).
const std::set<std::string> INSTALLED_FILES = {
    "bin/QRCFG",
    "bin/Quarnel",
    "bin/qrprep",
    "bin/qrsend",
    "etc/logrotate.d/quarnel",
    "lib/systemd/system/quarnel@.service",
    "share/doc/quarnel/README.md",
    "share/doc/quarnel/changelog.gz",
    "share/doc/quarnel/copyright",
    "share/man/man1/QRCFG.1.gz",
    "share/man/man1/Quarnel.1.gz",
    "share/man/man1/qrprep.1.gz",
    "share/man/man1/qrsend.1.gz",
};

// The path of a tool found on PATH, or "" when it is not installed.
std::string tool(const std::string& name) {
  // An unset PATH falls back to "/usr/bin:/bin"; directories are tried in order, and the first
  // entry this process may execute wins.
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

// Declares `variable` with the tool's path and skips the test, rather than failing it, when the
// tool is absent; name and package must be string literals, since they are joined to the message
// by adjacency.
#define REQUIRE_TOOL(variable, name, package)                                                      \
  const std::string variable = tool(name);                                                         \
  if (variable.empty()) GTEST_SKIP() << name " is not installed (package " package                  \
                                        "; tools/install-deps test installs it)"

// Relative paths of every entry that is not a directory, so empty directories leave no trace; as a
// set they compare regardless of order.
std::set<std::string> files_under(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
  return files;
}

// Any name other than the first three maps to QRPREP_PROGRAM, so only names from PROGRAMS belong
// here.
std::string program_path(const std::string& name) {
  if (name == "Quarnel") return QUARNEL_PROGRAM;
  if (name == "QRCFG") return QRCFG_PROGRAM;
  if (name == "qrsend") return QRSEND_PROGRAM;
  return QRPREP_PROGRAM;
}

// The value of `key=` in a unit or control text, "" when absent.
std::string value_of(const std::string& text, const std::string& key) {
  // The first line that starts with `key` wins: with key "Package: ", the line "Package: quarnel"
  // gives "quarnel".
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  return "";
}

class Installed : public TempDirTest {
 protected:
  // Removes the variables the tests set, so later tests see neither, and then runs the base
  // teardown.
  void TearDown() override {
    unsetenv("MANPATH");
    unsetenv("MANWIDTH");
    TempDirTest::TearDown();
  }

  // cmake --install of the build tree into a prefix inside the test directory.
  fs::path install() {
    const fs::path prefix = root_ / "prefix";
    // The prefix is returned even when cmake fails; the failure is recorded here, and the callers'
    // file checks then fail as well.
    const ProgramOutcome done =
        run_program({CMAKE_PROGRAM, "--install", BUILD_DIR, "--prefix", prefix.string()}, root_.string());
    EXPECT_EQ(done.status, 0) << done.out << done.err;
    return prefix;
  }
};

TEST_F(Installed, ManPagesAreLintClean) {
  REQUIRE_TOOL(mandoc, "mandoc", "mandoc");
  REQUIRE_TOOL(man, "man", "man-db");
  // A fixed width of 80 makes man format the same way whatever terminal runs the test.
  setenv("MANWIDTH", "80", 1);
  for (const char* program : PROGRAMS) {
    SCOPED_TRACE(program);
    const std::string page = std::string(SOURCE_DIR) + "/man/" + program + ".1";
    // At warning level mandoc must exit 0 and print nothing. man then renders the page as a local
    // file in UTF-8, and must write nothing to stderr and show a SYNOPSIS heading.
    const ProgramOutcome lint = run_program({mandoc, "-T", "lint", "-W", "warning", page}, root_.string());
    EXPECT_EQ(lint.status, 0);
    EXPECT_EQ(lint.out + lint.err, "");
    const ProgramOutcome shown = run_program({man, "--warnings", "-E", "UTF-8", "-l", page}, root_.string());
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.err, "");
    EXPECT_NE(shown.out.find("SYNOPSIS"), std::string::npos);
  }
}

// Every long option that a program's --help offers is in its manual page.
TEST_F(Installed, ManPagesDescribeEveryOptionOfTheHelp) {
  // Matches "--" followed by a lowercase letter and then lowercase letters or hyphens; the set
  // checks a repeated option once, and requiring at least 2 keeps a help text that lists nothing
  // from passing.
  const std::regex long_option("--[a-z][a-z-]*");
  for (const char* program : PROGRAMS) {
    SCOPED_TRACE(program);
    const ProgramOutcome help = run_program({program_path(program), "--help"}, root_.string());
    ASSERT_EQ(help.status, 0);
    const std::string page = read_bytes(std::string(SOURCE_DIR) + "/man/" + program + ".1");
    std::set<std::string> options;
    for (std::sregex_iterator at(help.out.begin(), help.out.end(), long_option), end; at != end; ++at)
      options.insert(at->str());
    EXPECT_GE(options.size(), 2u);
    for (const std::string& option : options) {
      std::string escaped;  // roff writes each hyphen of an option as \-
      // For example, "--headless" is searched for as "\-\-headless".
      for (char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
      EXPECT_NE(page.find(escaped), std::string::npos) << option;
    }
  }
}

TEST_F(Installed, InstallPutsEachFileInItsPlace) {
  const fs::path prefix = install();
  // Exact equality, so an extra file fails the test just as a missing one does.
  EXPECT_EQ(files_under(prefix), INSTALLED_FILES);
  const std::string unit = read_bytes((prefix / "lib/systemd/system/quarnel@.service").string());
  // ExecStart must point at the binary under this prefix, showing that the unit is written with
  // the install prefix.
  EXPECT_EQ(value_of(unit, "ExecStart="), (prefix / "bin/Quarnel").string() + " --headless -C /var/lib/quarnel/%i");
  const ProgramOutcome version = run_program({(prefix / "bin/Quarnel").string(), "--version"}, root_.string());
  EXPECT_EQ(version.status, 0);
  // rfind at position 0 tests whether the output begins with "Quarnel " followed by VERSION.
  EXPECT_EQ(version.out.rfind("Quarnel " + VERSION, 0), 0u) << version.out;
}

// systemd-analyze reads the unit as the service manager would: every
// setting known and valid, the program there, the manual page found.
TEST_F(Installed, UnitVerifiesClean) {
  REQUIRE_TOOL(analyze, "systemd-analyze", "systemd");
  const fs::path prefix = install();
  // MANPATH points at the installed pages; the unit file is checked as the template and again
  // under one instance name.
  setenv("MANPATH", (prefix / "share/man").c_str(), 1);
  for (const char* unit : {"quarnel@.service", "quarnel@roof.service"}) {
    SCOPED_TRACE(unit);
    const ProgramOutcome verify =
        run_program({analyze, "verify", (prefix / "lib/systemd/system" / unit).string()}, root_.string());
    EXPECT_EQ(verify.status, 0);
    EXPECT_EQ(verify.out + verify.err, "");
  }
}

TEST_F(Installed, DebianPackageInstallsAndRunsAndPassesLintian) {
  REQUIRE_TOOL(dpkg_deb, "dpkg-deb", "dpkg");
  REQUIRE_TOOL(shlibdeps, "dpkg-shlibdeps", "dpkg-dev");
  REQUIRE_TOOL(file, "file", "file");
  REQUIRE_TOOL(lintian, "lintian", "lintian");
  const fs::path out = root_ / "package";
  const ProgramOutcome built =
      run_program({CPACK_PROGRAM, "--config", std::string(BUILD_DIR) + "/CPackConfig.cmake", "-B", out.string()},
                  root_.string(), 300000);
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  // The package file is expected to be named quarnel_<VERSION>_<DEB_ARCHITECTURE>.deb.
  const fs::path deb = out / ("quarnel_" + VERSION + "_" + DEB_ARCHITECTURE + ".deb");
  ASSERT_TRUE(fs::exists(deb)) << built.out;

  const ProgramOutcome control = run_program({dpkg_deb, "--field", deb.string()}, root_.string());
  ASSERT_EQ(control.status, 0);
  EXPECT_EQ(value_of(control.out, "Package: "), "quarnel");
  EXPECT_EQ(value_of(control.out, "Version: "), VERSION);
  // Substring checks: Depends must name adduser, libncursesw6 and libc6.
  const std::string depends = value_of(control.out, "Depends: ");
  EXPECT_NE(depends.find("adduser"), std::string::npos) << depends;
  EXPECT_NE(depends.find("libncursesw6"), std::string::npos) << depends;  // from the shared libraries
  EXPECT_NE(depends.find("libc6"), std::string::npos) << depends;
  const ProgramOutcome info = run_program({dpkg_deb, "--info", deb.string()}, root_.string());
  // dpkg-deb --info must list postinst, postrm and conffiles.
  for (const char* member : {"postinst", "postrm", "conffiles"}) EXPECT_NE(info.out.find(member), std::string::npos);

  const fs::path unpacked = root_ / "root";
  ASSERT_EQ(run_program({dpkg_deb, "-x", deb.string(), unpacked.string()}, root_.string()).status, 0);
  std::set<std::string> expected;
  // The package puts every file under usr/ except etc/: "bin/Quarnel" becomes "usr/bin/Quarnel",
  // while "etc/logrotate.d/quarnel" stays as it is.
  for (const std::string& path : INSTALLED_FILES) expected.insert(path.rfind("etc/", 0) == 0 ? path : "usr/" + path);
  EXPECT_EQ(files_under(unpacked), expected);
  EXPECT_EQ(value_of(read_bytes((unpacked / "usr/lib/systemd/system/quarnel@.service").string()), "ExecStart="),
            "/usr/bin/Quarnel --headless -C /var/lib/quarnel/%i");

  // The unpacked binaries are run in place, so they must work outside the build tree.
  const ProgramOutcome version = run_program({(unpacked / "usr/bin/Quarnel").string(), "--version"}, root_.string());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("Quarnel " + VERSION, 0), 0u) << version.out;
  const ProgramOutcome help = run_program({(unpacked / "usr/bin/QRCFG").string(), "--help"}, root_.string());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: QRCFG", 0), 0u) << help.out;

  // Errors fail the package; warnings are shown for the record.
  const ProgramOutcome judged = run_program({lintian, "--no-tag-display-limit", deb.string()}, root_.string(), 300000);
  // A non-zero status fails the test, and so does any output line starting "E: "; lines starting
  // "W: " are only echoed to stdout.
  EXPECT_EQ(judged.status, 0) << judged.out << judged.err;
  std::istringstream lines(judged.out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
    if (line.rfind("W: ", 0) == 0) std::cout << "lintian: " << line << "\n";
  }
}

}  // namespace
