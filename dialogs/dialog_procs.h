// The dialog procedures of the program, one per template.
#pragma once

#include "platform/platform.h"

BOOL main_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);      // DIALOG_1
BOOL directory_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam); // DIALOG_2
BOOL results_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);   // DIALOG_3
BOOL options_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);   // DIALOG_4
