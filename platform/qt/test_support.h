// What the offscreen tests of the Qt backend share: the backend, a dialog
// procedure that each test gives, and ways to act from inside modal loops.
#pragma once

#include "platform/qt/qt_backend.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <string>

QtBackend& test_backend();
// The folder made for this test process (XDG_RUNTIME_DIR and the others live
// in it; XDG_CONFIG_HOME is a folder in it made for each test).
const std::string& test_folder();

// The dialog procedure of the next DialogBox: run_dialog passes
// test_dialog_proc, which calls this.
using TestProc = std::function<BOOL(HWND, UINT, WPARAM, LPARAM)>;
// Runs the template modally with proc; `act` runs once the window is shown
// and exposed, from inside the modal loop. Whatever happens in act (a failed
// assertion included), the dialog is ended afterwards unless act ended it or
// left input that ends it. Returns DialogBox's result.
int run_dialog(const char* template_name, TestProc proc, std::function<void()> act,
               HWND owner = nullptr);

// Runs action once ready() holds, checking from the event loop every few
// milliseconds; so a test can answer a box or file dialog that is about to
// open. Deleting the timer returned withdraws a watch that is still waiting.
QPointer<QTimer> when(std::function<bool()> ready, std::function<void()> action);

// The file dialog that is open now, or null.
QFileDialog* open_file_dialog();
// Whether a file dialog is open and takes keys: typing before it is the
// active window loses them.
bool file_dialog_ready();
QLineEdit* name_edit(QFileDialog* dialog);
// Types name into the file name field and presses Return.
void type_name_and_return(QFileDialog* dialog, const QString& name);

// The texts of a list's lines, and where a click on a line lands.
QStringList rows(QListView* list);
QPoint row_centre(QListView* list, int row);

// A WM_COMMAND as a procedure sees it: the id and the notification code.
struct Command {
    int id;
    int code;
    bool operator==(const Command&) const = default;
};
