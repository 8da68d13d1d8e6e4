// The results dialog with a million lines on real windows: how long it takes
// to open (the lines added, the window shown and painted), and to redraw
// after End, Page Down and a drag of the scroll bar, with what the list
// holds per line. Offscreen by default; with DISPLAY and QT_QPA_PLATFORM=xcb
// on a real X server. Not a test: it prints its figures.
//   list_view_bench [LINES]
#include "platform/qt/list_view.h"
#include "platform/qt/qt_backend.h"
#include "resources/resource.h"
#include "resources/resources.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>
#include <QtTest/QTest>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

long lines = 1000000;
QElapsedTimer opening;

ListBoxView* results_view(HWND dialog) {
    return dynamic_cast<ListBoxView*>(
        widget_of(layer::find_control(layer::dialog_of(dialog), IDC_RESULTS_LIST)));
}

// The view painted now, as the screen would show it next.
double redraw_ms(ListBoxView* view) {
    QElapsedTimer timer;
    timer.start();
    QCoreApplication::processEvents();
    view->viewport()->repaint();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

double key_ms(ListBoxView* view, Qt::Key key) {
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(view, key);
    view->viewport()->repaint();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void measure(HWND dialog) {
    ListBoxView* view = results_view(dialog);
    const double open_ms = static_cast<double>(opening.nsecsElapsed()) / 1e6 + redraw_ms(view);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Home);
    const double end_ms = key_ms(view, Qt::Key_End);
    QTest::keyClick(view, Qt::Key_Home);
    const double page_ms = key_ms(view, Qt::Key_PageDown);
    QScrollBar* bar = view->verticalScrollBar();
    QElapsedTimer timer;
    timer.start();
    // A drag: the bar's value follows the mouse through the list.
    double worst_drag_ms = 0;
    for (int step = 1; step <= 10; ++step) {
        timer.restart();
        bar->setSliderPosition(bar->maximum() / 10 * step);
        view->viewport()->repaint();
        worst_drag_ms = std::max(worst_drag_ms, static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    const layer::Control* list = layer::find_control(layer::dialog_of(dialog), IDC_RESULTS_LIST);
    printf("list_view: %ld lines; opened in %.0f ms; End %.1f ms, Page Down %.1f ms, drag steps "
           "at most %.1f ms; the list holds %.1f B per line (%.1f B beyond its text)\n",
           lines, open_ms, end_ms, page_ms, worst_drag_ms,
           static_cast<double>(list->items.bytes_held()) / static_cast<double>(lines),
           static_cast<double>(list->items.bytes_held()) / static_cast<double>(lines) - 52.0);
    EndDialog(dialog, 1);
}

BOOL bench_proc(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG)
        return FALSE;
    char path[96];
    for (long i = 0; i < lines; ++i) {
        // 43 bytes of path and the 9 of the prefix: a text of 52 bytes.
        snprintf(path, sizeof path, "/home/user/folder_%04ld/recorded_%07ld.txt", i / 1000, i);
        AddListFileLine(dialog, IDC_RESULTS_LIST, -1, "Deleted: ", path);
    }
    QTimer::singleShot(0, qApp, [dialog] { measure(dialog); });
    return TRUE;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1)
        lines = std::atol(argv[1]);
    QApplication app(argc, argv);
    QtBackend backend(QString::fromUtf8(program_version.file_description));
    layer::set_backend(&backend);
    opening.start();
    DialogBox(program_instance(), "DIALOG_3", nullptr, bench_proc);
    layer::set_backend(nullptr);
    return 0;
}
