// What the runs use of the main window.
#pragma once

#include "common/globals.h"
#include "resources/resource.h"

// CheckFlags := the states of the check boxes 102-107.
void read_check_boxes();
// Closes the main window as "Exit" does; the settings are saved afterwards.
void close_main_window();
