// What the report reads of the results dialog.
#pragma once

#include "platform/platform.h"

#include <string>

// The text of line index of the results list, as it stands now; "" when
// there is no such line.
std::string shown_results_line(HWND dialog, LRESULT index);
