/*
 * Shows the text in a modal box owned by the given window.
 */
#include "common/warning.h"

void warn(HWND owner, const std::string& text) {
    MessageBox(owner, text.c_str(), "WARNING:", MB_OK | MB_ICONEXCLAMATION);
}
