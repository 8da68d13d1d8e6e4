#include "common/run_control.h"

#include "common/globals.h"

namespace {
bool run_on_stack = false;
}

void start_run(int16_t state, int button_id) {
    RunState = state;
    run_on_stack = true;
    SendDlgItemMessage(main_window, button_id, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("CANCEL"));
}

bool finish_run() {
    const bool cancelled = RunState == RUN_IDLE;
    RunState = RUN_IDLE;
    return cancelled;
}

void leave_run() {
    run_on_stack = false;
}

bool run_unwinding() {
    return run_on_stack && RunState == RUN_IDLE;
}
