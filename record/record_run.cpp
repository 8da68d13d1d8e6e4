#include "record/record_run.h"

void record_command(HWND) {}
