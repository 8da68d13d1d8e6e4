/*
 * Handles at most one waiting message per call and returns at once when none waits.
 */
#include "common/message_pump.h"

#include "platform/platform.h"

void pump_one_message() {
    MSG msg;
    if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}
