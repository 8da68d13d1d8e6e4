// Command 102 "To File" of the results dialog: the results report.
#pragma once

#include "platform/platform.h"

#include <ctime>

// Lets the user choose the report's file, asks before replacing one, writes
// the report of the comparison (the dialog's list as it stands, the changes
// file, the checks and the data file's recursion flag) with the stamp of now,
// and opens it in the text viewer when the settings ask for it. Every failure
// is told; nothing is written unless both the report and the changes file
// could be opened.
void write_results_report(HWND dialog, time_t now);
