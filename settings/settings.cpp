#include "settings/settings.h"

#include "common/globals.h"

#include <cstring>
#include <string>
#include <vector>

const SettingsKey SETTINGS_KEYS[9] = {
    {"newfiles", &CheckFlags[CHECK_NEW], 1, nullptr, 0, nullptr, nullptr},
    {"deletedfiles", &CheckFlags[CHECK_DELETED], 1, nullptr, 0, nullptr, nullptr},
    {"timechange", &CheckFlags[CHECK_TIME], 1, nullptr, 0, nullptr, nullptr},
    {"datechange", &CheckFlags[CHECK_DATE], 1, nullptr, 0, nullptr, nullptr},
    {"sizechange", &CheckFlags[CHECK_SIZE], 1, nullptr, 0, nullptr, nullptr},
    {"crcchange", &CheckFlags[CHECK_CRC], 0, nullptr, 0, nullptr, nullptr},
    // The root directory stands for the classic default drive's root.
    {"startdir", nullptr, 0, Settings.startdir, sizeof Settings.startdir, "/",
     "the start directory"},
    {"storage", nullptr, 0, Settings.storage, sizeof Settings.storage, "1storage.use",
     "the data file's name"},
    {"result", nullptr, 0, Settings.result, sizeof Settings.result, "res_korv.txt",
     "the report file's name"},
};

int16_t read_flag_setting(const char* key, int default_value) {
    return GetPrivateProfileInt(SETTINGS_SECTION, key, default_value, SETTINGS_FILE) != 0;
}

void load_settings() {
    for (const SettingsKey& k : SETTINGS_KEYS) {
        if (k.flag)
            *k.flag = read_flag_setting(k.key, k.default_flag);
        else
            GetPrivateProfileString(SETTINGS_SECTION, k.key, k.default_text, k.text,
                                    static_cast<int>(k.text_size), SETTINGS_FILE);
    }
    // A file that is there but cannot be read gives the defaults; the user
    // should know why the settings look new.
    if (const std::string why = GetProfileError(); !why.empty()) {
        const std::string text = why + ".\nThe defaults are used, and the file is left as it is.";
        MessageBox(nullptr, text.c_str(), "WARNING:", MB_OK | MB_ICONEXCLAMATION);
    }
    // The walks append names to the start directory directly: one edited by
    // hand without its final slash would give paths that name nothing.
    const size_t length = strlen(Settings.startdir);
    if ((length == 0 || Settings.startdir[length - 1] != '/') &&
        length + 1 < sizeof Settings.startdir)
        strcpy(Settings.startdir + length, "/");
}

bool write_settings(const SettingValue* values, size_t count) {
    std::vector<const char*> keys, texts;
    for (size_t i = 0; i < count; ++i) {
        keys.push_back(values[i].key);
        texts.push_back(values[i].value.c_str());
    }
    return WritePrivateProfileKeys(SETTINGS_SECTION, keys.data(), texts.data(),
                                   static_cast<int>(count), SETTINGS_FILE);
}

void save_settings() {
    std::vector<SettingValue> values;
    std::vector<const char*> refused; // texts that a line of the file cannot hold
    for (const SettingsKey& k : SETTINGS_KEYS) {
        if (k.flag)
            values.push_back({k.key, std::to_string(*k.flag)});
        else if (strpbrk(k.text, "\r\n"))
            refused.push_back(k.what);
        else
            values.push_back({k.key, k.text});
    }
    if (!write_settings(values.data(), values.size()))
        report_settings_write_failure();
    if (!refused.empty()) {
        std::string text = "The settings could not be saved in full:\n";
        for (size_t i = 0; i < refused.size(); ++i)
            text += (i == 0 ? "" : " and ") + std::string(refused[i]);
        text += refused.size() == 1 ? " holds" : " hold";
        text += " a line break, which the settings file cannot keep.\nWhat the file held before "
                "is kept.";
        MessageBox(nullptr, text.c_str(), "WARNING:", MB_OK | MB_ICONEXCLAMATION);
    }
}

void report_settings_write_failure() {
    const std::string text = std::string("The settings could not be saved:\n") + GetProfileError() +
                             ".\nIts earlier contents are kept.";
    MessageBox(nullptr, text.c_str(), "WARNING:", MB_OK | MB_ICONEXCLAMATION);
}
