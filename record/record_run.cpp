#include "record/record_run.h"

#include "app/globals.h"

void record_tree(const std::string&) {}

void record_command(HWND) {
    if (RunState == RUN_RECORDING)
        RunState = RUN_IDLE;
}
