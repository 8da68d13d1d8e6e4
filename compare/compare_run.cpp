#include "compare/compare_run.h"

#include "common/globals.h"

BOOL compare_command(HWND) {
    if (RunState == RUN_COMPARING)
        RunState = RUN_IDLE; // the cancel; the running comparison sees it at its next test
    return FALSE;
}
