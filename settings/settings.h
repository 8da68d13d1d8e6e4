// The settings store: the nine keys loaded when the main window opens and
// saved when it closes, and the names of the keys read at each use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr char SETTINGS_FILE[] = "quillent.ini";
inline constexpr char SETTINGS_SECTION[] = "korvalin";
inline constexpr char HOOKS_SECTION[] = "hooks";

// Keys read from the file at each use, with their defaults.
inline constexpr char KEY_RECURSION[] = "recursion";
inline constexpr int DEFAULT_RECURSION = 1;
inline constexpr char KEY_FINISH_SOUND[] = "finishsound";
inline constexpr int DEFAULT_FINISH_SOUND = 1;
inline constexpr char KEY_NOTEPAD[] = "notepad";
inline constexpr int DEFAULT_NOTEPAD = 0;

// One loaded-and-saved key: an integer flag or a text buffer.
struct SettingsKey {
    const char* key;
    int16_t* flag; // for an integer key, else null
    int default_flag;
    char* text; // for a text key, else null
    size_t text_size;
    const char* default_text;
    const char* what; // for a text key: what it holds, in words for the user
};

// The nine keys, in the order they are loaded and saved.
extern const SettingsKey SETTINGS_KEYS[9];

// One key of the korvalin section and the text to store.
struct SettingValue {
    const char* key;
    std::string value;
};

// A flag of the korvalin section: 0 or 1, any stored value other than 0
// being 1.
int16_t read_flag_setting(const char* key, int default_value);
void load_settings();
// Writes keys of the korvalin section in one replacement of the file; false
// when the file could not be written (GetProfileError tells why).
bool write_settings(const SettingValue* values, size_t count);
// Writes the nine keys; a failure is told to the user once.
void save_settings();
// Tells the user that the settings file could not be written, and why.
void report_settings_write_failure();
