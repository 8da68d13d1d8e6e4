// The program's warning box: a message the user must read, with "OK" alone.
#pragma once

#include "platform/platform.h"

#include <string>

void warn(HWND owner, const std::string& text);
