// The program entry, called by the executable of each backend.
#pragma once

#include "platform/platform.h"

// previous_instance is non-null when another copy of the program runs for
// this user; the entry then returns 0 at once. Returns 0.
int WinMain(HINSTANCE instance, HINSTANCE previous_instance, const char* command_line, int show);
