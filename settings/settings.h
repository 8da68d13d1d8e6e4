// The settings store: every key of the settings file in one table, the kept
// ones (a flag for each check, and three texts) loaded when the main window
// opens and saved when it closes, and the three read at each use.
#pragma once

#include "common/checks.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr char SETTINGS_FILE[] = "quillent.ini";
inline constexpr char SETTINGS_SECTION[] = "korvalin";
inline constexpr char HOOKS_SECTION[] = "hooks";

// The keys, in the order of the table: the kept ones first, in the order they
// are loaded and saved, and of these first the checks' flags (the check
// table's keys, in CheckIndex order).
enum Setting {
    SETTING_START_DIR = CHECK_COUNT,
    SETTING_STORAGE,
    SETTING_RESULT,
    SETTING_KEPT_COUNT,
    SETTING_RECURSION = SETTING_KEPT_COUNT,
    SETTING_FINISH_SOUND,
    SETTING_NOTEPAD,
    SETTING_COUNT
};

enum class SettingType {
    flag,   // 0 or 1, any stored value other than 0 being 1
    number, // the stored number as it is
    text,
};

// One key of the settings file. A kept key (one of the first
// SETTING_KEPT_COUNT) fills its variable when the main window opens and is
// saved from it when the window closes; the others are read at each use
// (read_setting), so that what the options dialog saved counts at once.
struct SettingsKey {
    const char* section;
    const char* key;
    SettingType type;
    int default_number;       // a flag or a number
    int16_t* flag;            // a kept flag's variable
    char* text;               // a kept text's buffer
    size_t text_size;         // and its size
    const char* default_text; // a text
    const char* what;         // a text: what it holds, in words for the user
};

extern const std::array<SettingsKey, SETTING_COUNT> SETTINGS_KEYS;

// One key of the korvalin section and the text to store.
struct SettingValue {
    const char* key;
    std::string value;
};

// A flag or number key as the file holds it now, or its default.
int read_setting(Setting setting);
void load_settings();
// Writes keys of the korvalin section in one replacement of the file; false
// when the file could not be written (GetProfileError tells why).
bool write_settings(const SettingValue* values, size_t count);
// Writes the kept keys; a failure is told to the user once.
void save_settings();
// Tells the user that the settings file could not be written, and why.
void report_settings_write_failure();
