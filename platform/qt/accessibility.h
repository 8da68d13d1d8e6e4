// What assistive technology hears of the program's windows and controls.
#pragma once

#include <QString>

class QAbstractButton;
class QRadioButton;
class QWidget;

// Makes the dialogs' windows known as dialogs, not as plain panels. Call
// once the QApplication exists.
void install_accessibility();
// Marks window as one of the program's dialogs.
void mark_as_dialog(QWidget* window);
// Lets radio reach assistive technology as a radio button although the
// dialog model, not the toolkit, keeps its group.
void mark_as_radio_button(QRadioButton* radio);
// The name a push button is read out by: "Help" for the help buttons, whose
// text ("?", "???") says nothing when spoken; empty (the text itself) for
// any other.
QString push_button_name(const QString& text);
