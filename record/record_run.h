// Stage 1: the recording run behind "RECORD 1".
#pragma once

#include "platform/platform.h"

#include <string>

// The whole handling of a press of "RECORD 1": start, or cancel a running recording.
void record_command(HWND window);

// Writes an entry line for every file under dir (which ends with "/") to
// data_stream, entering subdirectories when recursion is on.
void record_tree(const std::string& dir);

// Removes the data file that the latest recording left unfinished (cancelled,
// or not written whole), through the folder it was written in and only while
// the file there is still the one written: another file put at its name is
// left alone. False when nothing was removed.
bool remove_unfinished_data_file();
