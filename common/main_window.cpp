/*
 * Mirrors the check boxes into CheckFlags, once more right before EndDialog closes the window.
 */
#include "common/main_window.h"

#include "common/globals.h"

void read_check_boxes() {
    for (int i = 0; i < CHECK_COUNT; ++i)
        CheckFlags[i] = static_cast<int16_t>(IsDlgButtonChecked(main_window, CHECKS[i].box_id));
}

void close_main_window() {
    read_check_boxes();
    EndDialog(main_window, 1);
}
