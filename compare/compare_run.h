// Stage 2: the comparison run behind "COMPARE to 1".
#pragma once

#include "platform/platform.h"

// The whole handling of a press of "COMPARE to 1": start, or cancel a running
// comparison. Returns 1 only when it closed the main window.
BOOL compare_command(HWND window);
