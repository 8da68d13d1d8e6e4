#include "platform/qt/placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// The window that a property of window names, or XCB_WINDOW_NONE.
xcb_window_t window_property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name) {
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, XCB_ATOM_WINDOW, 0, 1), nullptr);
    if (!property)
        return XCB_WINDOW_NONE;
    xcb_window_t named = XCB_WINDOW_NONE;
    if (xcb_get_property_value_length(property) >= 4)
        named = *static_cast<const xcb_window_t*>(xcb_get_property_value(property));
    free(property);
    return named;
}

// A window manager of the extended hints names a window of its own in the
// root window's _NET_SUPPORTING_WM_CHECK, and that window names itself; a
// window manager that has gone leaves a name behind whose window is gone.
bool x11_window_manager_runs(xcb_connection_t* connection, xcb_window_t root) {
    static const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(strlen(name)), name),
        nullptr);
    if (!atom)
        return false;
    const xcb_atom_t check = atom->atom;
    free(atom);
    if (check == XCB_ATOM_NONE)
        return false;
    const xcb_window_t wm = window_property(connection, root, check);
    return wm != XCB_WINDOW_NONE && window_property(connection, wm, check) == wm;
}

} // namespace

bool window_manager_places_windows() {
    // A Wayland compositor places every window.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return true;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) // offscreen: no window manager, as on a bare X server
        return false;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    return screens.rem > 0 && x11_window_manager_runs(connection, screens.data->root);
}

void place_ownerless_window(QWidget* window) {
    if (window_manager_places_windows())
        return;
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}
