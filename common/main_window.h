// What the runs use of the main window.
#pragma once

#include "common/globals.h"
#include "resources/resource.h"

// The check boxes of the six checks, in CheckFlags order.
constexpr int CHECK_BOX_IDS[CHECK_COUNT] = {IDC_MAIN_NEW,  IDC_MAIN_DELETED, IDC_MAIN_TIME,
                                            IDC_MAIN_DATE, IDC_MAIN_SIZE,    IDC_MAIN_CRC};

// CheckFlags := the states of the check boxes 102-107.
void read_check_boxes();
// Closes the main window as "Exit" does; the settings are saved afterwards.
void close_main_window();
