#include "settings/settings.h"

#include "common/globals.h"

#include <cstring>
#include <string>

const SettingsKey SETTINGS_KEYS[9] = {
    {"newfiles", &CheckFlags[CHECK_NEW], 1, nullptr, 0, nullptr},
    {"deletedfiles", &CheckFlags[CHECK_DELETED], 1, nullptr, 0, nullptr},
    {"timechange", &CheckFlags[CHECK_TIME], 1, nullptr, 0, nullptr},
    {"datechange", &CheckFlags[CHECK_DATE], 1, nullptr, 0, nullptr},
    {"sizechange", &CheckFlags[CHECK_SIZE], 1, nullptr, 0, nullptr},
    {"crcchange", &CheckFlags[CHECK_CRC], 0, nullptr, 0, nullptr},
    // The root directory stands for the classic default drive's root.
    {"startdir", nullptr, 0, Settings.startdir, sizeof Settings.startdir, "/"},
    {"storage", nullptr, 0, Settings.storage, sizeof Settings.storage, "1storage.use"},
    {"result", nullptr, 0, Settings.result, sizeof Settings.result, "res_korv.txt"},
};

void load_settings() {
    for (const SettingsKey& k : SETTINGS_KEYS) {
        if (k.flag)
            *k.flag = static_cast<int16_t>(
                GetPrivateProfileInt(SETTINGS_SECTION, k.key, k.default_flag, SETTINGS_FILE));
        else
            GetPrivateProfileString(SETTINGS_SECTION, k.key, k.default_text, k.text,
                                    static_cast<int>(k.text_size), SETTINGS_FILE);
    }
    // The walks append names to the start directory directly: one edited by
    // hand without its final slash would give paths that name nothing.
    const size_t length = strlen(Settings.startdir);
    if ((length == 0 || Settings.startdir[length - 1] != '/') &&
        length + 1 < sizeof Settings.startdir)
        strcpy(Settings.startdir + length, "/");
}

bool write_setting(const char* key, const std::string& value) {
    return WritePrivateProfileString(SETTINGS_SECTION, key, value.c_str(), SETTINGS_FILE);
}

void save_settings() {
    bool written = true;
    for (const SettingsKey& k : SETTINGS_KEYS)
        written =
            write_setting(k.key, k.flag ? std::to_string(*k.flag) : std::string(k.text)) && written;
    if (!written)
        report_settings_write_failure();
}

void report_settings_write_failure() {
    MessageBox(nullptr,
               "The settings could not be saved:\nthe settings file quillent.ini cannot be "
               "written.\nIts earlier contents are kept.",
               "WARNING:", MB_OK | MB_ICONEXCLAMATION);
}
