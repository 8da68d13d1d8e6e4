// Stage 1: the recording run behind "RECORD 1".
#pragma once

#include "platform/platform.h"

#include <string>

// The whole handling of a press of "RECORD 1": start, or cancel a running recording.
void record_command(HWND window);

// Writes an entry line for every file under dir (which ends with "/") to
// data_stream, entering subdirectories when recursion is on.
void record_tree(const std::string& dir);
