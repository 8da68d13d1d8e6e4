// Where the Qt backend's message boxes and file dialogs stand, and where the
// keys go once they close; the backend's own files share it.
#pragma once

#include "platform/dialog_model.h"

class QWidget;

QWidget* owner_window(const layer::Dialog* owner);
// The window a box or picker is placed over: its owner, else the program's
// window without an owner (the main window), if one is shown.
QWidget* anchor_window(const layer::Dialog* owner);
// Centres window over anchor, kept on anchor's screen.
void centre_over(QWidget* window, const QWidget* anchor);
// Keys go to the window that opened a box or dialog once it has closed, also
// where no window manager hands the focus back.
void give_back_focus(QWidget* window);
