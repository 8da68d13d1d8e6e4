// Program-wide state, defined once in globals.cpp.
#pragma once

#include "common/checks.h"
#include "files/reach_path.h"
#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// Paths are held up to the platform's limit, not DOS's 79 characters.
constexpr size_t PATH_BUFFER_SIZE = 4096;

enum : int16_t { RUN_IDLE = 0, RUN_RECORDING = 1, RUN_COMPARING = 2 };

// The text settings; CheckFlags is the rest of what the settings file keeps.
struct SettingsTexts {
    char startdir[PATH_BUFFER_SIZE]; // ends with "/"; the walks append names to it
    char storage[PATH_BUFFER_SIZE];  // the data file
    char result[PATH_BUFFER_SIZE];   // the results report
};

extern int16_t RunState;                // 0 idle, 1 recording, 2 comparing; also the cancel signal
extern int16_t CheckFlags[CHECK_COUNT]; // mirror of the check boxes 102-107
extern SettingsTexts Settings;          // loaded at the main window's init, saved at exit
extern HWND main_window;                // the main window, for the status line of the walks
extern HINSTANCE instance_handle;       // where the dialog templates are found
extern int16_t exit_requested;          // set by the results dialog's "Exit program"
extern FILE* data_stream;               // the data file while a run has it open
extern int16_t crc_recorded;            // the compared data file's entries carry a CRC-32
extern int16_t recorded_recursion; // the compared data file's tree was walked with subdirectories
extern bool changes_incomplete;    // the latest comparison could not write all it found
// Which file the latest comparison saw behind each entry it wrote to the
// changes file, in the entries' order, so that a delete from the results list
// removes that file or nothing. The deleted entries, written last, have none:
// a million files gone cost nothing here.
extern std::vector<FileIdentity> changes_identities;
extern int changes_reader; // the changes file, read back by the results dialog; else -1
