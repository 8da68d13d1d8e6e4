// Where the user names the data file to write, the data file to read and the
// report to write. One routine serves all three; they differ only in title
// and flags. OK gives 1 and stores the full path that was chosen; Cancel
// gives 0 and leaves the stored path alone.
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
