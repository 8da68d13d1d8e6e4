// The widgets that show a dialog's controls: push buttons, check boxes and
// radio buttons whose state the model owns, texts, frames and bars; the list
// box is list_view.h's.
#pragma once

#include "platform/dialog_model.h"

#include <QFontMetrics>
#include <QString>

class QWidget;

// The widget that shows control, a child of parent.
QWidget* make_control(layer::Dialog* dialog, layer::Control& control, QWidget* parent);
// Whether control's widget keeps the mouse: one that takes input does, and a
// one-line text, for its tooltip; clicks on any other reach what lies under it.
bool keeps_mouse(const layer::Control& control);
// Shows the control's new text.
void show_text(layer::Control* control);
// Shows every text of the dialog as it is now, however recently it changed.
void refresh_labels(layer::Dialog* dialog);

// A one-line text as it fits width pixels: a text too long loses its middle,
// and a directory keeps its final "/", which tells it from a file.
QString fit_to_line(const QString& text, const QFontMetrics& metrics, int width);
