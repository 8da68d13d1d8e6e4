#include "settings/settings.h"

#include "common/globals.h"
#include "common/warning.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A check's flag, under the check table's key.
constexpr SettingsKey check_flag(CheckIndex check) {
    return {SETTINGS_SECTION,
            CHECKS[check].settings_key,
            SettingType::flag,
            CHECKS[check].on_by_default ? 1 : 0,
            &CheckFlags[check],
            nullptr,
            0,
            nullptr,
            nullptr};
}

constexpr SettingsKey text(const char* key, char* buffer, size_t size, const char* default_value,
                           const char* what) {
    return {SETTINGS_SECTION, key,  SettingType::text, 0,   nullptr,
            buffer,           size, default_value,     what};
}

constexpr SettingsKey read_at_use(const char* section, const char* key, SettingType type,
                                  int default_value) {
    return {section, key, type, default_value, nullptr, nullptr, 0, nullptr, nullptr};
}

// The table: a flag for every check, in CheckIndex order under the check
// table's keys, then the other keys each in its own row.
constexpr std::array<SettingsKey, SETTING_COUNT> settings_table() {
    std::array<SettingsKey, SETTING_COUNT> keys{};
    for (int check = 0; check < CHECK_COUNT; ++check)
        keys[check] = check_flag(static_cast<CheckIndex>(check));
    // The root directory stands for the classic default drive's root.
    keys[SETTING_START_DIR] =
        text("startdir", Settings.startdir, sizeof Settings.startdir, "/", "the start directory");
    keys[SETTING_STORAGE] = text("storage", Settings.storage, sizeof Settings.storage,
                                 "1storage.use", "the data file's name");
    keys[SETTING_RESULT] = text("result", Settings.result, sizeof Settings.result, "res_korv.txt",
                                "the report file's name");
    // Whether the recording walk enters subdirectories.
    keys[SETTING_RECURSION] = read_at_use(SETTINGS_SECTION, "recursion", SettingType::flag, 1);
    // 0 silence, 1 three beeps, 2 the asterisk sound; another value, silence.
    keys[SETTING_FINISH_SOUND] =
        read_at_use(SETTINGS_SECTION, "finishsound", SettingType::number, 1);
    // Whether a written report is shown in the text viewer.
    keys[SETTING_NOTEPAD] = read_at_use(HOOKS_SECTION, "notepad", SettingType::flag, 0);
    return keys;
}

constexpr bool every_row_has_a_key(const std::array<SettingsKey, SETTING_COUNT>& keys) {
    for (const SettingsKey& k : keys)
        if (!k.key)
            return false;
    return true;
}
static_assert(every_row_has_a_key(settings_table()), "a setting without its row");

} // namespace

// Constant: other files' initializers read it.
constinit const std::array<SettingsKey, SETTING_COUNT> SETTINGS_KEYS = settings_table();

int read_setting(Setting setting) {
    const SettingsKey& k = SETTINGS_KEYS[setting];
    const int stored =
        static_cast<int>(GetPrivateProfileInt(k.section, k.key, k.default_number, SETTINGS_FILE));
    return k.type == SettingType::flag ? stored != 0 : stored;
}

void load_settings() {
    for (int i = 0; i < SETTING_KEPT_COUNT; ++i) {
        const SettingsKey& k = SETTINGS_KEYS[i];
        if (k.type == SettingType::flag)
            *k.flag = static_cast<int16_t>(read_setting(static_cast<Setting>(i)));
        else
            GetPrivateProfileString(k.section, k.key, k.default_text, k.text,
                                    static_cast<int>(k.text_size), SETTINGS_FILE);
    }
    // A file that is there but cannot be read gives the defaults; the user
    // should know why the settings look new.
    if (const std::string why = GetProfileError(); !why.empty()) {
        const std::string text = why + ".\nThe defaults are used, and the file is left as it is.";
        warn(nullptr, text);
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
    for (int i = 0; i < SETTING_KEPT_COUNT; ++i) {
        const SettingsKey& k = SETTINGS_KEYS[i];
        if (k.type == SettingType::flag)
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
        warn(nullptr, text);
    }
}

void report_settings_write_failure() {
    const std::string text = std::string("The settings could not be saved:\n") + GetProfileError() +
                             ".\nIts earlier contents are kept.";
    warn(nullptr, text);
}
