// The settings screen procedure on real files: what is saved, when, and what
// survives.
#include "tests/manager/manager_fixture.h"

#include <cstring>

namespace {

using ProcedureTest = ManagerTest;

std::string default_comm() {
  const CommSettings d = default_comm_settings();
  return std::string(reinterpret_cast<const char*>(&d), sizeof d);
}

std::string default_types() {
  const FileTypeTable d = default_file_types();
  return std::string(reinterpret_cast<const char*>(&d), sizeof d);
}

// The default record with one field's bytes replaced from its offset.
std::string comm_with(size_t offset, const std::string& bytes, std::string record = default_comm()) {
  record.replace(offset, bytes.size(), bytes);
  return record;
}

TEST_F(ProcedureTest, NothingIsCreatedUntilAScreenOpens) {
  act([this] { EXPECT_FALSE(exists("Comm.DAT") || exists("filedat.DAT")); });
  type("x");
  EXPECT_EQ(run(), 0);
  EXPECT_FALSE(exists("Comm.DAT"));
  EXPECT_FALSE(exists("filedat.DAT"));
}

TEST_F(ProcedureTest, OpeningAScreenCreatesOnlyItsOwnFile) {
  type("c");
  act([this] {
    EXPECT_EQ(file("Comm.DAT"), default_comm());
    EXPECT_FALSE(exists("filedat.DAT"));
  });
  keys({BIOS_KEY_ESC});
  type("a");
  act([this] { EXPECT_EQ(file("filedat.DAT"), default_types()); });
  keys({BIOS_KEY_ESC});
  type("x");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(file("Comm.DAT"), default_comm());
  EXPECT_EQ(file("filedat.DAT"), default_types());
}

TEST_F(ProcedureTest, F10SavesTheWholeRecordWithTheChangedFieldPadded) {
  type("c");
  keys({BIOS_KEY_TAB, BIOS_KEY_TAB});
  type("9600");
  keys({BIOS_KEY_F10});
  type("x");
  EXPECT_EQ(run(), 0);
  // Four digits, two blanks and a zero byte; every other byte as created.
  EXPECT_EQ(file("Comm.DAT"), comm_with(offsetof(CommSettings, baud_rate), std::string("9600  \0", 7)));
  EXPECT_TRUE(pauses.empty());
}

TEST_F(ProcedureTest, OnlyF10Saves) {
  struct Case {
    const char* name;
    std::initializer_list<uint16_t> ending;
  };
  const Case cases[] = {
      {"Esc", {BIOS_KEY_ESC}},
      {"Ctrl+Enter then Esc", {BIOS_KEY_CTRL_ENTER, BIOS_KEY_ESC}},
      {"Enter through every field then Esc", {BIOS_KEY_ENTER, BIOS_KEY_ENTER, BIOS_KEY_ENTER, BIOS_KEY_ENTER, BIOS_KEY_ESC}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A longer file with changed bytes of its own must come through untouched.
    const std::string before = comm_with(0, "9\0", default_comm()) + std::string(19, 'T');
    write_bytes(at("Comm.DAT"), before);
    script.clear();
    next_step = 0;
    type("c");
    type("7");
    keys({BIOS_KEY_TAB});
    type("57600");
    keys(c.ending);
    type("x");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(file("Comm.DAT"), before);
  }
}

TEST_F(ProcedureTest, AnAbandonedChangeIsGoneWhenTheScreenOpensAgain) {
  type("c");
  keys({BIOS_KEY_TAB, BIOS_KEY_TAB});
  type("2400");
  keys({BIOS_KEY_CTRL_ENTER, BIOS_KEY_ESC});
  type("c");
  snap("reopened");
  keys({BIOS_KEY_ESC});
  type("x");
  EXPECT_EQ(run(), 0);
  // The baud rate field: window row 7, column 18 -> screen row 9, column 19.
  const CellRow& row = snapshots.at("reopened")[9];
  EXPECT_EQ(show_characters(row).substr(19, 6), "19200 ");
}

TEST_F(ProcedureTest, CtrlEnterThenF10SavesTheValuesOfBothRuns) {
  type("c");
  type("2");
  keys({BIOS_KEY_CTRL_ENTER});  // the form starts again in its first field
  keys({BIOS_KEY_TAB, BIOS_KEY_TAB});
  type("9600");
  keys({BIOS_KEY_F10});
  type("x");
  EXPECT_EQ(run(), 0);
  std::string expected = comm_with(offsetof(CommSettings, port_number), std::string("2 \0", 3));
  expected = comm_with(offsetof(CommSettings, baud_rate), std::string("9600  \0", 7), expected);
  EXPECT_EQ(file("Comm.DAT"), expected);
}

TEST_F(ProcedureTest, FieldCaseAndValuesTheManagerDoesNotCheck) {
  type("c");
  type("20");
  keys({BIOS_KEY_TAB});
  type("9");
  keys({BIOS_KEY_TAB});
  type("14400");
  keys({BIOS_KEY_TAB});
  type("2e8");
  keys({BIOS_KEY_F10});
  type("s");
  type("a");  // refused: the field stays "1"
  keys({BIOS_KEY_F10});
  type("x");
  EXPECT_EQ(run(), 0);
  std::string expected = default_comm();
  expected.replace(offsetof(CommSettings, port_number), 3, std::string("20\0", 3));
  expected.replace(offsetof(CommSettings, irq), 3, std::string("9 \0", 3));
  expected.replace(offsetof(CommSettings, baud_rate), 7, std::string("14400 \0", 7));
  expected.replace(offsetof(CommSettings, port_address), 4, std::string("2e8\0", 4));  // as typed
  EXPECT_EQ(file("Comm.DAT"), expected);

  script.clear();
  next_step = 0;
  type("s");
  type("7");
  keys({BIOS_KEY_F10});
  type("x");
  EXPECT_EQ(run(), 0);
  expected.replace(offsetof(CommSettings, system_type), 2, std::string("7\0", 2));
  EXPECT_EQ(file("Comm.DAT"), expected);
}

TEST_F(ProcedureTest, LettersTypedIntoTheOtherCommFieldsAreStoredInUpperCase) {
  type("c");
  type("a");
  keys({BIOS_KEY_TAB});
  type("b");
  keys({BIOS_KEY_TAB});
  type("c1");
  keys({BIOS_KEY_F10});
  type("x");
  EXPECT_EQ(run(), 0);
  std::string expected = default_comm();
  expected.replace(offsetof(CommSettings, port_number), 3, std::string("A \0", 3));
  expected.replace(offsetof(CommSettings, irq), 3, std::string("B \0", 3));
  expected.replace(offsetof(CommSettings, baud_rate), 7, std::string("C1    \0", 7));
  EXPECT_EQ(file("Comm.DAT"), expected);
}

TEST_F(ProcedureTest, BytesBehindAFieldsZeroByteSurviveASave) {
  // failed_list_dir "C:\X", then junk behind the 56 bytes the form rewrites.
  std::string before = default_comm();
  const size_t dir = offsetof(CommSettings, failed_list_dir);
  before.replace(dir, 5, std::string("C:\\X\0", 5));
  before.replace(dir + 60, 4, "JUNK");
  write_bytes(at("Comm.DAT"), before);
  type("f");
  type("c:\\quarnel\\logs");
  // A directory longer than the field cannot be typed: the rest is refused.
  keys({BIOS_KEY_TAB});
  type(std::string(60, 'd'));
  keys({BIOS_KEY_F10});
  type("x");
  EXPECT_EQ(run(), 0);
  std::string expected = before;
  expected.replace(dir, 56, "C:\\QUARNEL\\LOGS" + std::string(55 - 15, ' ') + std::string(1, '\0'));
  expected.replace(offsetof(CommSettings, stats_dir), 56, std::string(55, 'D') + std::string(1, '\0'));
  EXPECT_EQ(file("Comm.DAT"), expected);
  EXPECT_EQ(file("Comm.DAT").substr(dir + 60, 4), "JUNK");
}

TEST_F(ProcedureTest, FileTypesSaveKeepsEntry15AndTheBytesBehindEachText) {
  FileTypeTable table = default_file_types();
  std::memcpy(table.entry[15].file_type, "ZIPS", 5);
  std::memcpy(table.entry[15].suffix, "ZIP", 4);
  std::memcpy(table.entry[15].path, "C:\\ZIPS", 8);
  std::memcpy(table.entry[0].path + 70, "TAIL", 4);  // behind the 55-wide field and its zero
  const std::string before = record_bytes(&table, sizeof table);
  write_bytes(at("filedat.DAT"), before);
  type("a");
  keys({BIOS_KEY_TAB});
  type("bag");  // row 1's suffix
  keys({BIOS_KEY_TAB});
  type("c:\\news");  // row 1's path
  keys({BIOS_KEY_TAB, BIOS_KEY_TAB});
  type("xx");  // row 2's suffix: MAIL keeps its type
  keys({BIOS_KEY_F10});
  type("x");
  EXPECT_EQ(run(), 0);
  FileTypeTable expected = table;
  std::memcpy(expected.entry[0].suffix, "BAG", 4);
  std::memcpy(expected.entry[0].path, ("C:\\NEWS" + std::string(48, ' ')).c_str(), 56);
  std::memcpy(expected.entry[1].suffix, "XX \0", 4);
  EXPECT_EQ(file("filedat.DAT"), record_bytes(&expected, sizeof expected));
}

TEST_F(ProcedureTest, EnterInTheLastPathGoesOnToTheFirstType) {
  type("a");
  keys({BIOS_KEY_CTRL_END, BIOS_KEY_ENTER});
  type("abcd");
  keys({BIOS_KEY_F10});
  type("x");
  EXPECT_EQ(run(), 0);
  FileTypeTable expected = default_file_types();
  std::memcpy(expected.entry[0].file_type, "ABCD", 5);
  EXPECT_EQ(file("filedat.DAT"), record_bytes(&expected, sizeof expected));
}

TEST_F(ProcedureTest, ClearingATypeLeavesBlanks) {
  type("a");
  keys({BIOS_KEY_CTRL_HOME, BIOS_KEY_TAB, BIOS_KEY_TAB, BIOS_KEY_TAB});  // row 2's type
  keys({BIOS_KEY_DELETE, BIOS_KEY_DELETE, BIOS_KEY_DELETE, BIOS_KEY_DELETE});
  keys({BIOS_KEY_F10});
  type("x");
  EXPECT_EQ(run(), 0);
  FileTypeTable expected = default_file_types();
  std::memcpy(expected.entry[1].file_type, "    ", 5);
  EXPECT_EQ(file("filedat.DAT"), record_bytes(&expected, sizeof expected));
}

TEST_F(ProcedureTest, AFileDeletedBeforeF10IsReportedAndNotWrittenAgain) {
  type("c");
  keys({BIOS_KEY_TAB, BIOS_KEY_TAB});
  type("9600");
  act([this] { std::filesystem::remove(at("Comm.DAT")); });
  keys({BIOS_KEY_F10});
  type("a");
  act([this] { std::filesystem::remove(at("filedat.DAT")); });
  type("q");
  keys({BIOS_KEY_F10});
  type("x");
  EXPECT_EQ(run(), 0);
  EXPECT_FALSE(exists("Comm.DAT"));
  EXPECT_FALSE(exists("filedat.DAT"));
  ASSERT_EQ(pauses, (std::vector<uint32_t>{5000, 5000}));
  // Each message stands at the cursor (in the field being edited) during its pause.
  const auto message_on = [](const Screen& screen, const std::string& message) {
    for (const CellRow& row : screen)
      if (show_characters(row).find(message) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(message_on(pause_screens[0], "Can not open COMM.DAT!"));
  EXPECT_TRUE(message_on(pause_screens[1], "Can not open filedat.DAT!"));
}

TEST_F(ProcedureTest, AFileThatCannotBeOpenedStillLetsTheScreenRun) {
  // A directory where the file should be: it cannot be created or opened.
  std::filesystem::create_directory(at("Comm.DAT"));
  type("c");
  snap("screen");
  keys({BIOS_KEY_ESC});
  type("x");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(pauses, (std::vector<uint32_t>{5000}));
  // The form shows the record held in memory (all zero at first: empty fields).
  EXPECT_EQ(show_characters(snapshots.at("screen")[7]).substr(19, 2), "  ");
}

// Fields stored without their zero byte (a file edited by other means) go
// back to the file byte for byte when the operator saves another field.
TEST_F(ProcedureTest, UneditedFieldsWithoutAZeroByteAreSavedAsStored) {
  std::string comm = default_comm();
  comm.replace(offsetof(CommSettings, irq), 3, "123");
  comm.replace(offsetof(CommSettings, stats_dir), 81, std::string(81, 'P'));
  comm.replace(offsetof(CommSettings, system_type), 2, "12");
  write_bytes(at("Comm.DAT"), comm);
  type("c");
  type("2");  // the port number, the first field
  keys({BIOS_KEY_F10});
  type("x");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(file("Comm.DAT"), comm_with(offsetof(CommSettings, port_number), std::string("2 \0", 3), comm));

  FileTypeTable table = default_file_types();
  std::memset(table.entry[0].path, 'Q', sizeof table.entry[0].path);
  std::memcpy(table.entry[1].file_type, "MAILS", 5);
  const std::string types = record_bytes(&table, sizeof table);
  write_bytes(at("filedat.DAT"), types);
  type("a");
  keys({BIOS_KEY_TAB});
  type("bag");  // row 1's suffix only
  keys({BIOS_KEY_F10});
  type("x");
  EXPECT_EQ(run(), 0);
  std::memcpy(table.entry[0].suffix, "BAG", 4);
  EXPECT_EQ(file("filedat.DAT"), record_bytes(&table, sizeof table));
}

}  // namespace
