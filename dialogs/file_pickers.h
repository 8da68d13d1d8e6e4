// The three file pickers: one operation with three sets of parameters. Each
// returns 1 after OK, with the held path replaced by the chosen full path,
// and 0 after Cancel, with the held path untouched.
#pragma once

#include "platform/platform.h"

#include <string>

int pick_record_file(HWND owner);  // Settings.storage, the data file to write
int pick_compare_file(HWND owner); // Settings.storage, an existing data file
int pick_report_file(HWND owner);  // Settings.result, the results report

// The folder a picker opens in: the held path's folder when that is an
// existing directory named by an absolute path, else the user's home
// directory, where a new user may write (a bare name such as the default
// "1storage.use", an empty or relative path, a missing folder).
std::string picker_folder(const char* held_path);
