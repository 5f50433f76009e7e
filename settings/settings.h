#pragma once
// The two settings files shared by the receiver and the configuration
// manager: Comm.DAT (communications, one 181-byte record) and filedat.DAT
// (accepted file types, 16 entries of 90 bytes). Each file is its record byte
// for byte; every field is a text of CP437 bytes ending at its first zero
// byte, numbers included. Bytes behind that zero byte are kept as loaded.
#include <cstddef>
#include <cstdint>

// ---- Comm.DAT ---------------------------------------------------------------

constexpr uint32_t COMM_SETTINGS_SIZE = 181;
// In the current directory; found in any letter case.
constexpr char COMM_SETTINGS_FILE_NAME[] = "Comm.DAT";

struct CommSettings {
  char irq[3];               // decimal IRQ line
  char port_number[3];       // COM port number, 1 to 16
  char baud_rate[7];         // one of BAUD_RATE_TEXTS
  char port_address[4];      // UART base address, hexadecimal without prefix
  char failed_list_dir[81];  // directory of FERRORS.DAT
  char stats_dir[81];        // directory of quarnel.sta
  char system_type[2];       // 1 DOS, 2 OS/2, 3 DesqView, 4 Windows/NT
};

static_assert(sizeof(CommSettings) == COMM_SETTINGS_SIZE);
static_assert(offsetof(CommSettings, irq) == 0);
static_assert(offsetof(CommSettings, port_number) == 3);
static_assert(offsetof(CommSettings, baud_rate) == 6);
static_assert(offsetof(CommSettings, port_address) == 13);
static_assert(offsetof(CommSettings, failed_list_dir) == 17);
static_assert(offsetof(CommSettings, stats_dir) == 98);
static_assert(offsetof(CommSettings, system_type) == 179);

// The record written when Comm.DAT is missing: "4", "1", "19200", "3f8",
// "C:\QUARNEL" twice, "1", every other byte zero.
CommSettings default_comm_settings();

// Fills the record from the front of "Comm.DAT" (a shorter file fills only
// the front, a longer one gives its first 181 bytes). When the file cannot be
// opened: "Can not open COMM.DAT!" at the console cursor, a 5000 ms pause,
// the record unchanged, false.
bool load_comm_settings(CommSettings& settings);
// Creates "Comm.DAT" with the default record unless a file of that name
// exists. A failure is not reported: the load that follows reports it.
void write_default_comm_settings();
// Writes the record over the first 181 bytes of the existing "COMM.DAT"
// (any letter case); never creates it. When it cannot be opened: the message,
// the pause, nothing written, false. Also false when the write fell short.
bool save_comm_settings(const CommSettings& settings);
// Loading keeps the bytes as stored, so that a save writes back unchanged
// what the operator did not edit. A reader of the texts cuts a field that
// has no zero byte (a file edited by other means) at its last byte first.
void cut_unterminated_fields(CommSettings& settings);

// ---- filedat.DAT ------------------------------------------------------------

constexpr char FILE_TYPES_FILE_NAME[] = "filedat.DAT";
constexpr int FILE_TYPE_COUNT = 16;
constexpr uint32_t FILE_TYPE_ENTRY_SIZE = 90;
constexpr uint32_t FILE_TYPE_TABLE_SIZE = FILE_TYPE_COUNT * FILE_TYPE_ENTRY_SIZE;

struct FileTypeEntry {
  char file_type[5];  // broadcast file type; empty: a free slot
  char suffix[4];     // extension of numbered files, or "XXX": keep the broadcast name
  char path[81];      // destination directory, a DOS path
};

struct FileTypeTable {
  FileTypeEntry entry[FILE_TYPE_COUNT];
};

static_assert(sizeof(FileTypeEntry) == FILE_TYPE_ENTRY_SIZE);
static_assert(offsetof(FileTypeEntry, file_type) == 0);
static_assert(offsetof(FileTypeEntry, suffix) == 5);
static_assert(offsetof(FileTypeEntry, path) == 9);
static_assert(sizeof(FileTypeTable) == FILE_TYPE_TABLE_SIZE);

// NEWS/GZ, MAIL/BAG, FIDO/XXX, RIME/XXX under C:\QUARNEL\<type>, and
// STAT/STA in C:\QUARNEL; entries 5 to 15 free; every other byte zero.
FileTypeTable default_file_types();

// As for Comm.DAT, with "filedat.DAT", 1440 bytes and the message
// "Can not open filedat.DAT!".
bool load_file_types(FileTypeTable& table);
void write_default_file_types();
bool save_file_types(const FileTypeTable& table);
void cut_unterminated_fields(FileTypeTable& table);

// ---- Texts of the settings ---------------------------------------------------

// Position = the driver's baud code.
constexpr int BAUD_RATE_COUNT = 10;
inline constexpr const char* BAUD_RATE_TEXTS[BAUD_RATE_COUNT] = {
    "300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};

// Removes every blank (0x20) from the text in place, wherever it stands.
void strip_blanks(char* text);
// Position of the first entry of BAUD_RATE_TEXTS equal to the text byte for
// byte, or -1.
int16_t baud_code_from_text(const char* text);
// The UART address of a port_address text: its leading hexadecimal digits
// (a final "H" or "h" allowed), 0 when there are none; values beyond 16 bits
// give 0xFFFF.
uint16_t parse_port_address(const char* text);
// The value of a decimal text as atol reads it (leading white space, an
// optional sign, digits up to the first non-digit; 0 without digits), held to
// the range of int32_t instead of overflowing.
int32_t decimal_value(const char* text);
