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
};

// The nine keys, in the order they are loaded and saved.
extern const SettingsKey SETTINGS_KEYS[9];

void load_settings();
// Writes one key of the korvalin section at once; false when the file could
// not be written.
bool write_setting(const char* key, const std::string& value);
// Writes the nine keys; a failure is told to the user once.
void save_settings();
// Tells the user once per call site that the settings file could not be written.
void report_settings_write_failure();
