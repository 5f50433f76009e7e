/*
 * Gives Comm.DAT its default record and binds the shared settings-file routines to it. Load and
 * create use "Comm.DAT" while save uses "COMM.DAT"; the header treats the name in any letter case.
 * Each call passes COMM_SETTINGS_SIZE as the record length, and the cut of unterminated fields
 * covers all seven texts.
 */
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace {

constexpr const char* LOAD_NAME = COMM_SETTINGS_FILE_NAME;
constexpr const char* SAVE_NAME = "COMM.DAT";
constexpr const char* FAILURE = "Can not open COMM.DAT!";

}  // namespace

CommSettings default_comm_settings() {
  // Value-initialised so every byte after each text stays zero; set_field_text copies no zero byte
  // and relies on this for each text's end.
  CommSettings settings{};
  set_field_text(settings.irq, "4");
  set_field_text(settings.port_number, "1");
  set_field_text(settings.baud_rate, "19200");
  set_field_text(settings.port_address, "3f8");
  set_field_text(settings.failed_list_dir, "C:\\QUARNEL");
  set_field_text(settings.stats_dir, "C:\\QUARNEL");
  set_field_text(settings.system_type, "1");
  return settings;
}

bool load_comm_settings(CommSettings& settings) {
  return load_settings_file(LOAD_NAME, FAILURE, &settings, COMM_SETTINGS_SIZE);
}

void cut_unterminated_fields(CommSettings& settings) {
  terminate_field(settings.irq);
  terminate_field(settings.port_number);
  terminate_field(settings.baud_rate);
  terminate_field(settings.port_address);
  terminate_field(settings.failed_list_dir);
  terminate_field(settings.stats_dir);
  terminate_field(settings.system_type);
}

void write_default_comm_settings() {
  const CommSettings defaults = default_comm_settings();
  // Creates the file only when none exists; a failure here is left for the following load to
  // report.
  create_settings_file(LOAD_NAME, &defaults, COMM_SETTINGS_SIZE);
}

bool save_comm_settings(const CommSettings& settings) {
  return save_settings_file(SAVE_NAME, FAILURE, &settings, COMM_SETTINGS_SIZE);
}
