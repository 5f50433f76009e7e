// The file names and paths screen: the directories of the failed-files list
// and of the statistics file.
#include "manager/screens.h"
#include "manager/settings_screen.h"
#include "settings/settings_in_memory.h"

namespace {


static_assert(sizeof comm_settings.failed_list_dir >= sizeof PATH_PICTURE &&
              sizeof comm_settings.stats_dir >= sizeof PATH_PICTURE);

const FormField PATH_FIELDS[] = {
    {"Path for FERRORS.DAT (Files not received text file)", 5, 2, 6, 2, comm_settings.failed_list_dir,
     PATH_PICTURE, FIELD_UPPER_CASE, nullptr, nullptr, 1},
    {"Path for Statistics File (Quarnel.STA)", 8, 2, 9, 2, comm_settings.stats_dir, PATH_PICTURE,
     FIELD_UPPER_CASE, nullptr, nullptr, 2},
};

const FormDescription PATH_FORM{PATH_FIELDS, 2, 0x1E, 0x71, 0x70, true};

const SettingsScreen PATH_SCREEN{COMM_FILE, 0x11, 0x1F, 0x10, 0x19, 0x1F, nullptr, &PATH_FORM};

}  // namespace

void paths_screen() { run_settings_screen(PATH_SCREEN); }
