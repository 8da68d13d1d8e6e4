// The program's icons, from the table it carries; ICON_1 is the main window's.
#pragma once

#include <QIcon>

// The icon ICON_number in every size the program carries of it; a null icon
// for a number the program has none of.
QIcon program_icon(int number);
