// What tests ask of the dialog model and the program never does: the program
// only sets these states, and the tests look at them.
#pragma once

#include "platform/platform.h"

// Whether window, a dialog's control, takes clicks and keys (EnableWindow).
BOOL IsWindowEnabled(HWND window);
