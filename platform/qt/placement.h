// Where the program's windows appear on the screen.
#pragma once

class QWidget;

// Whether a window manager places the program's new windows: always under
// Wayland; under X11 when one has announced itself on the root window.
bool window_manager_places_windows();

// Places a window that has no owner: where the window manager puts it (the
// window names no position of its own), or in the middle of its screen when
// no window manager would place it anywhere but the screen's corner.
void place_ownerless_window(QWidget* window);
