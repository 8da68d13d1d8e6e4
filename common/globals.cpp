/*
 * Defines the state that the walks, the dialogs and the settings share. changes_reader starts at
 * -1 because 0 is a valid descriptor.
 */
#include "common/globals.h"

int16_t RunState = RUN_IDLE;
int16_t CheckFlags[CHECK_COUNT];
SettingsTexts Settings;
HWND main_window = nullptr;
HINSTANCE instance_handle = nullptr;
int16_t exit_requested = 0;
FILE* data_stream = nullptr;
int16_t crc_recorded = 0;
int16_t recorded_recursion = 1;
bool changes_incomplete = false;
std::vector<FileIdentity> changes_identities;
int changes_reader = -1;
