#include "compare/compare_run.h"

BOOL compare_command(HWND) {
    return FALSE;
}
