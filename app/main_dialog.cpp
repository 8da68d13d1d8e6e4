// The main window: both stages' buttons, the six checks and the two text
// lines the runs use.
#include "common/globals.h"
#include "common/main_window.h"
#include "common/run_control.h"
#include "compare/compare_run.h"
#include "compare/path_case.h"
#include "dialogs/dialog_procs.h"
#include "record/record_run.h"
#include "resources/resource.h"
#include "settings/settings.h"
#include "text/display_path.h"

namespace {

// Needs main_window to be set. The folding acts on Settings.startdir itself, so later users of the
// setting get the folded path, while the escaping by display_path is for the text line alone.
void show_start_directory() {
    fold_path_case(Settings.startdir);
    SetDlgItemText(main_window, IDC_MAIN_PATH, display_path(Settings.startdir).c_str());
}

} // namespace

BOOL main_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        // Set first, because show_start_directory below writes through main_window and not through
        // dialog.
        main_window = dialog;
        load_settings();
        for (int i = 0; i < CHECK_COUNT; ++i)
            CheckDlgButton(dialog, CHECKS[i].box_id, static_cast<UINT>(CheckFlags[i]));
        show_start_directory();
        return TRUE;

    case WM_COMMAND: {
        // Only idle, and not while a finished or cancelled run still unwinds.
        const bool idle = RunState == RUN_IDLE && !run_unwinding();
        switch (LOWORD(wparam)) {
        case IDCANCEL:
        case IDC_MAIN_EXIT:
            // A refused press still returns TRUE: it counts as handled and does nothing.
            if (idle)
                close_main_window();
            return TRUE;
        case IDC_MAIN_CHOOSE:
            if (idle) {
                // DialogBox returns once the chooser is closed, so the line below it shows the
                // directory as the chooser left it.
                DialogBox(instance_handle, "DIALOG_2", main_window, directory_dialog_proc);
                show_start_directory();
            }
            return TRUE;
        case IDC_MAIN_OPTIONS:
            if (idle)
                DialogBox(instance_handle, "DIALOG_4", main_window, options_dialog_proc);
            return TRUE;
        case IDC_MAIN_HELP:
            WinHelp(main_window, "KORVALIN.HLP", HELP_CONTENTS, 0);
            return TRUE;
        case IDC_MAIN_RECORD:
            // RunState is not tested here, because a press during a recording has to reach
            // record_command to cancel it. Using idle instead would make a run impossible to
            // cancel.
            if (!run_unwinding())
                record_command(main_window);
            return TRUE;
        case IDC_MAIN_COMPARE:
            if (!run_unwinding())
                return compare_command(main_window);
            return TRUE;
        }
        return FALSE;
    }
    }
    return FALSE;
}
