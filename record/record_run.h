// Stage 1: the recording run behind "RECORD 1".
#pragma once

#include "platform/platform.h"

// The whole handling of a press of "RECORD 1": start, or cancel a running recording.
void record_command(HWND window);
