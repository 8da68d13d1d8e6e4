/*
 * Brackets a run between start_run and leave_run. RunState falls to idle on a cancel or at the
 * run's end, while run_on_stack lasts until leave_run; the two together tell an idle program from
 * a run still unwinding.
 */
#include "common/run_control.h"

#include "common/globals.h"
#include "resources/resource.h"

namespace {

bool run_on_stack = false;
int run_button = 0; // the running stage's button, 0 when no run has begun
bool run_button_disabled = false;

// Every button of the main window that a run ignores, or acts on only as
// its own cancel.
constexpr int RUN_IGNORED_BUTTONS[] = {IDC_MAIN_CHOOSE, IDC_MAIN_OPTIONS, IDC_MAIN_EXIT,
                                       IDC_MAIN_RECORD, IDC_MAIN_COMPARE};

void enable_ignored_buttons(BOOL enable) {
    for (int id : RUN_IGNORED_BUTTONS)
        if (id != run_button)
            EnableWindow(GetDlgItem(main_window, id), enable);
}

} // namespace

void start_run(int16_t state, int button_id) {
    RunState = state;
    run_on_stack = true;
    run_button = button_id;
    run_button_disabled = false;
    enable_ignored_buttons(FALSE);
    SendDlgItemMessage(main_window, button_id, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("CANCEL"));
}

void cancel_run() {
    RunState = RUN_IDLE;
    // A second press finds the flag set and changes nothing; leave_run reads the same flag to
    // enable the button again.
    if (run_button && !run_button_disabled) {
        EnableWindow(GetDlgItem(main_window, run_button), FALSE);
        run_button_disabled = true;
    }
}

bool finish_run() {
    // Read before the reset, which would make a finished run look cancelled.
    const bool cancelled = RunState == RUN_IDLE;
    RunState = RUN_IDLE;
    return cancelled;
}

void leave_run() {
    run_on_stack = false;
    if (!run_button)
        return;
    // run_button must still hold its id here, so that the loop skips that button.
    enable_ignored_buttons(TRUE);
    if (run_button_disabled)
        EnableWindow(GetDlgItem(main_window, run_button), TRUE);
    run_button = 0;
    run_button_disabled = false;
}

bool run_unwinding() {
    return run_on_stack && RunState == RUN_IDLE;
}
