#include "dialogs/dialog_procs.h"

BOOL directory_dialog_proc(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG)
        EndDialog(dialog, 1);
    return FALSE;
}
