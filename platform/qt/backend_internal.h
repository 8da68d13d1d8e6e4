// What the Qt backend's own files share: the model's texts as Qt takes
// them, the controls' widgets, and the windows a box or picker is placed by.
// Tests and tools use qt_backend.h.
#pragma once

#include "platform/dialog_model.h"

#include <QString>
#include <string>

class QWidget;

inline QString text_of(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

inline QString text_of(const char* s) {
    return QString::fromUtf8(s ? s : "");
}

// The widget that shows control, a child of parent.
QWidget* make_control(layer::Dialog* dialog, layer::Control& control, QWidget* parent);
// Whether control's widget keeps the mouse: one that takes input does, and a
// one-line text, for its tooltip; clicks on any other reach what lies under it.
bool keeps_mouse(const layer::Control& control);
// Shows the control's new text.
void show_text(layer::Control* control);
// Shows every text of the dialog as it is now, however recently it changed.
void refresh_labels(layer::Dialog* dialog);

QWidget* owner_window(const layer::Dialog* owner);
// The window a box or picker is placed over: its owner, else the program's
// window without an owner (the main window), if one is shown.
QWidget* anchor_window(const layer::Dialog* owner);
// Centres window over anchor, kept on anchor's screen.
void centre_over(QWidget* window, const QWidget* anchor);
// Keys go to the window that opened a box or dialog once it has closed, also
// where no window manager hands the focus back.
void give_back_focus(QWidget* window);
