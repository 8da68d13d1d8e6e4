/*
 * Supplies a message pump whose queue is empty at each call.
 */
#include "platform/platform.h"

BOOL PeekMessage(MSG*, HWND, UINT, UINT, UINT) { return FALSE; }
BOOL TranslateMessage(const MSG*) { return FALSE; }
LRESULT DispatchMessage(const MSG*) { return 0; }
