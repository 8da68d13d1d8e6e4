// The program's icons ICON_1 to ICON_6; ICON_1 is the main window's.
#pragma once

#include <QIcon>

constexpr int ICON_COUNT = 6;

// The icon of that number, 1 to ICON_COUNT; a null icon for any other.
QIcon program_icon(int number);
