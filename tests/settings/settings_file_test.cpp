#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/console/console.h"
#include "platform/dos/dos_clock.h"
#include "settings/settings.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<uint32_t> pauses;
void record_pause(uint32_t milliseconds) { pauses.push_back(milliseconds); }

template <typename Record>
std::string bytes_of(const Record& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

template <typename Record>
Record record_from(const std::string& bytes) {
  Record record;
  std::memcpy(&record, bytes.data(), sizeof record);
  return record;
}

using namespace std::string_literals;

struct FieldText {
  size_t offset;
  std::string bytes;
};

// A block of `size` zero bytes with the given bytes placed at their offsets.
std::string zeros_with(size_t size, std::initializer_list<FieldText> texts) {
  std::string bytes(size, '\0');
  for (const FieldText& t : texts) bytes.replace(t.offset, t.bytes.size(), t.bytes);
  return bytes;
}

// The default files, field by field from their layout.
std::string default_comm_bytes() {
  return zeros_with(181, {{0, "4"},
                          {3, "1"},
                          {6, "19200"},
                          {13, "3f8"},
                          {17, "C:\\QUARNEL"},
                          {98, "C:\\QUARNEL"},
                          {179, "1"}});
}

std::string default_filedat_bytes() {
  return zeros_with(1440, {{0, "NEWS"},
                           {5, "GZ"},
                           {9, "C:\\QUARNEL\\NEWS"},
                           {90, "MAIL"},
                           {95, "BAG"},
                           {99, "C:\\QUARNEL\\MAIL"},
                           {180, "FIDO"},
                           {185, "XXX"},
                           {189, "C:\\QUARNEL\\FIDO"},
                           {270, "RIME"},
                           {275, "XXX"},
                           {279, "C:\\QUARNEL\\RIME"},
                           {360, "STAT"},
                           {365, "STA"},
                           {369, "C:\\QUARNEL"}});
}

// Field boundaries of each record, for building files whose every field
// ends in a zero byte.
constexpr size_t COMM_FIELD_ENDS[] = {3, 6, 13, 17, 98, 179, 181};
constexpr size_t ENTRY_FIELD_ENDS[] = {5, 9, 90};

// Bytes of `fill` with a zero byte closing every field: a file that any
// reader takes field by field.
std::string filled_comm(char fill) {
  std::string bytes(COMM_SETTINGS_SIZE, fill);
  for (const size_t end : COMM_FIELD_ENDS) bytes[end - 1] = '\0';
  return bytes;
}

std::string filled_table(char fill) {
  std::string bytes(FILE_TYPE_TABLE_SIZE, fill);
  for (size_t entry = 0; entry < FILE_TYPE_COUNT; ++entry) {
    for (const size_t end : ENTRY_FIELD_ENDS) bytes[entry * FILE_TYPE_ENTRY_SIZE + end - 1] = '\0';
  }
  return bytes;
}

class SettingsFileTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    pauses.clear();
    dos_set_pause_sink(record_pause);
  }
  void TearDown() override {
    dos_set_pause_sink(nullptr);
    TempDirTest::TearDown();
  }

  // The failure message stands at the cursor where it was, without a line
  // end, and the program paused 5000 ms once.
  void expect_message_at(int column, int row, const std::string& message) {
    std::string shown;
    for (size_t i = 0; i < message.size(); ++i) {
      shown += static_cast<char>(con_cell(column + static_cast<int>(i), row).character);
    }
    EXPECT_EQ(shown, message);
    EXPECT_EQ(con_wherex(), column + static_cast<int>(message.size()));
    EXPECT_EQ(con_wherey(), row);
    EXPECT_EQ(pauses, std::vector<uint32_t>{5000});
  }

  std::vector<std::string> directory_names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
};

TEST_F(SettingsFileTest, DefaultCommDatIsByteForByte) {
  write_default_comm_settings();
  const std::string expected = default_comm_bytes();
  EXPECT_EQ(read_bytes(at("Comm.DAT")), expected);
  EXPECT_EQ(directory_names(), std::vector<std::string>{"Comm.DAT"});
  EXPECT_EQ(bytes_of(default_comm_settings()), expected);

  CommSettings loaded{};
  EXPECT_TRUE(load_comm_settings(loaded));
  EXPECT_EQ(bytes_of(loaded), expected);
  EXPECT_TRUE(pauses.empty());
}

TEST_F(SettingsFileTest, DefaultFiledatIsByteForByte) {
  write_default_file_types();
  const std::string expected = default_filedat_bytes();
  EXPECT_EQ(read_bytes(at("filedat.DAT")), expected);
  EXPECT_EQ(directory_names(), std::vector<std::string>{"filedat.DAT"});
  EXPECT_EQ(bytes_of(default_file_types()), expected);

  FileTypeTable loaded{};
  EXPECT_TRUE(load_file_types(loaded));
  EXPECT_EQ(bytes_of(loaded), expected);
}

TEST_F(SettingsFileTest, DefaultsNeverTouchAnExistingFileInAnyCase) {
  write_bytes(at("COMM.DAT"), "mine");
  write_bytes(at("FILEDAT.dat"), "also mine");
  write_default_comm_settings();
  write_default_file_types();
  EXPECT_EQ(read_bytes(at("COMM.DAT")), "mine");
  EXPECT_EQ(read_bytes(at("FILEDAT.dat")), "also mine");
  EXPECT_EQ(directory_names().size(), 2u);
}

TEST_F(SettingsFileTest, DefaultsThatCannotBeCreatedAreReportedByTheLoad) {
  // A dangling link holds the name: nothing can be created under it, and
  // nothing opened through it.
  std::filesystem::create_symlink(at("gone/Comm.DAT"), at("Comm.DAT"));
  write_default_comm_settings();
  EXPECT_FALSE(std::filesystem::exists(at("gone")));
  const std::string before = filled_comm('k');
  CommSettings settings = record_from<CommSettings>(before);
  con_gotoxy(1, 2);
  EXPECT_FALSE(load_comm_settings(settings));
  expect_message_at(1, 2, "Can not open COMM.DAT!");
  EXPECT_EQ(bytes_of(settings), before);
}

TEST_F(SettingsFileTest, MissingFileIsReportedAndLeavesTheRecord) {
  const std::string before = filled_comm('k');
  CommSettings settings = record_from<CommSettings>(before);
  con_gotoxy(7, 3);
  EXPECT_FALSE(load_comm_settings(settings));
  expect_message_at(7, 3, "Can not open COMM.DAT!");
  EXPECT_EQ(bytes_of(settings), before);

  pauses.clear();
  const std::string table_before = filled_table('t');
  FileTypeTable table = record_from<FileTypeTable>(table_before);
  con_gotoxy(40, 12);
  EXPECT_FALSE(load_file_types(table));
  expect_message_at(40, 12, "Can not open filedat.DAT!");
  EXPECT_EQ(bytes_of(table), table_before);
}

TEST_F(SettingsFileTest, ReadOnlyFileCannotBeOpened) {
  // Both programs open the settings for reading and writing, so a read-only
  // file counts as one that cannot be opened.
  write_default_comm_settings();
  chmod(at("Comm.DAT").c_str(), 0444);
  CommSettings settings{};
  con_gotoxy(1, 1);
  EXPECT_FALSE(load_comm_settings(settings));
  expect_message_at(1, 1, "Can not open COMM.DAT!");
  EXPECT_EQ(bytes_of(settings), std::string(181, '\0'));
}

TEST_F(SettingsFileTest, ShortFileFillsOnlyTheFront) {
  write_bytes(at("Comm.DAT"), std::string("7\0\0" "2\0", 5));
  CommSettings settings = record_from<CommSettings>(filled_comm('k'));
  EXPECT_TRUE(load_comm_settings(settings));
  std::string expected = filled_comm('k');
  expected.replace(0, 5, std::string("7\0\0" "2\0", 5));
  EXPECT_EQ(bytes_of(settings), expected);

  // The receiver's record starts all zero: the rest stays zero.
  write_bytes(at("filedat.DAT"), std::string("NEWS\0GZ\0\0C:\\N", 13));
  FileTypeTable table{};
  EXPECT_TRUE(load_file_types(table));
  EXPECT_EQ(bytes_of(table), zeros_with(1440, {{0, "NEWS"}, {5, "GZ"}, {9, "C:\\N"}}));
  EXPECT_TRUE(pauses.empty());
}

TEST_F(SettingsFileTest, LongerFileIsReadAndSavedForItsRecordOnly) {
  const std::string tail(19, 'T');
  write_bytes(at("Comm.DAT"), filled_comm('a') + tail);
  CommSettings settings{};
  EXPECT_TRUE(load_comm_settings(settings));
  EXPECT_EQ(bytes_of(settings), filled_comm('a'));

  std::memcpy(settings.baud_rate, "9600 \0", 6);
  EXPECT_TRUE(save_comm_settings(settings));
  std::string expected = filled_comm('a');
  expected.replace(6, 6, std::string("9600 \0", 6));
  EXPECT_EQ(read_bytes(at("Comm.DAT")), expected + tail);
  // Saved under "COMM.DAT" into the one file there is.
  EXPECT_EQ(directory_names(), std::vector<std::string>{"Comm.DAT"});

  const std::string table_tail(60, 'U');
  write_bytes(at("filedat.DAT"), filled_table('b') + table_tail);
  FileTypeTable table{};
  EXPECT_TRUE(load_file_types(table));
  EXPECT_EQ(bytes_of(table), filled_table('b'));
  EXPECT_TRUE(save_file_types(table));
  EXPECT_EQ(read_bytes(at("filedat.DAT")), filled_table('b') + table_tail);
}

TEST_F(SettingsFileTest, SaveRewritesAShortFileWithTheWholeRecord) {
  write_bytes(at("Comm.DAT"), "12");
  const CommSettings settings = default_comm_settings();
  EXPECT_TRUE(save_comm_settings(settings));
  EXPECT_EQ(read_bytes(at("Comm.DAT")), bytes_of(settings));
}

TEST_F(SettingsFileTest, SaveNeverCreatesAMissingFile) {
  const CommSettings settings = default_comm_settings();
  con_gotoxy(20, 24);
  EXPECT_FALSE(save_comm_settings(settings));
  expect_message_at(20, 24, "Can not open COMM.DAT!");

  pauses.clear();
  const FileTypeTable table = default_file_types();
  con_gotoxy(1, 25);
  EXPECT_FALSE(save_file_types(table));
  expect_message_at(1, 25, "Can not open filedat.DAT!");
  EXPECT_TRUE(directory_names().empty());
}

// What the manager does: load, change one field as its form writes it (text,
// blank padding, zero byte), save. Everything else in the file, the bytes
// behind each zero byte and entry 15 included, comes back unchanged.
TEST_F(SettingsFileTest, BytesBehindZeroBytesAndEntry15SurviveARoundTrip) {
  std::string comm = zeros_with(181, {{0, "4\0J"s},
                                      {3, "1\0K"s},
                                      {6, "19200\0L"s},
                                      {13, "3f8"},
                                      {17, "C:\\QUARNEL\0behind the directory"s},
                                      {98, "C:\\LOGS\0\xE9\xFF old text"s},
                                      {179, "1"}});
  write_bytes(at("Comm.DAT"), comm);
  CommSettings settings{};
  EXPECT_TRUE(load_comm_settings(settings));
  EXPECT_EQ(bytes_of(settings), comm);
  std::memcpy(settings.irq, "5 \0", 3);
  EXPECT_TRUE(save_comm_settings(settings));
  comm.replace(0, 3, std::string("5 \0", 3));
  EXPECT_EQ(read_bytes(at("Comm.DAT")), comm);

  std::string table_bytes = default_filedat_bytes();
  table_bytes.replace(2, 3, "\0Z\0"s);  // "NE", then a byte behind the zero
  const size_t entry15 = 15 * FILE_TYPE_ENTRY_SIZE;
  table_bytes.replace(entry15, 90, filled_table('e').substr(entry15, 90));
  table_bytes.replace(entry15, 13, "ZIPS\0ZIP\0D:\\Z"s);
  write_bytes(at("filedat.DAT"), table_bytes);

  FileTypeTable table{};
  EXPECT_TRUE(load_file_types(table));
  EXPECT_EQ(bytes_of(table), table_bytes);
  std::memcpy(table.entry[1].suffix, "ZZ \0", 4);
  EXPECT_TRUE(save_file_types(table));
  table_bytes.replace(90 + 5, 4, std::string("ZZ \0", 4));
  EXPECT_EQ(read_bytes(at("filedat.DAT")), table_bytes);
}

// A field without its zero byte (a file edited by other means) is loaded as
// stored; a reader cuts it at its last byte, so that it stays inside it; the
// other fields are untouched.
TEST_F(SettingsFileTest, UnterminatedFieldsAreCutAtTheirLastByte) {
  std::string comm = filled_comm('a');
  comm.replace(0, 3, "123");           // irq without a zero byte
  comm.replace(179, 2, "12");          // the last field, at the end of the record
  write_bytes(at("Comm.DAT"), comm);
  CommSettings settings{};
  EXPECT_TRUE(load_comm_settings(settings));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&settings), sizeof settings), comm);
  cut_unterminated_fields(settings);
  EXPECT_STREQ(settings.irq, "12");
  EXPECT_STREQ(settings.port_number, "aa");
  EXPECT_STREQ(settings.system_type, "1");

  std::string table = filled_table('b');
  table.replace(90 * 15 + 9, 81, std::string(81, 'P'));
  write_bytes(at("filedat.DAT"), table);
  FileTypeTable types{};
  EXPECT_TRUE(load_file_types(types));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&types), sizeof types), table);
  cut_unterminated_fields(types);
  EXPECT_EQ(std::strlen(types.entry[15].path), 80u);
  EXPECT_STREQ(types.entry[15].suffix, "bbb");
}

}  // namespace
