// What a walk pays per file for keeping the window alive: one pump step and
// one status-line update, with the Qt backend on a shown main window.
#include "platform/qt/qt_backend.h"
#include "resources/resource.h"
#include "resources/resources.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

QtBackend* qt = nullptr;
HWND main_dialog = nullptr;

// Asking Qt for events on every step, as an unthrottled pump would.
void BM_ProcessEventsEveryStep(benchmark::State& state) {
    for (auto _ : state)
        QCoreApplication::processEvents();
}
BENCHMARK(BM_ProcessEventsEveryStep);

// The backend's pump step: Qt is asked only every few milliseconds.
void BM_PumpStep(benchmark::State& state) {
    for (auto _ : state)
        qt->poll_input();
}
BENCHMARK(BM_PumpStep);

// One file of a walk: its path on the status line, then a pump step.
void BM_StatusLinePerFile(benchmark::State& state) {
    char path[64];
    long n = 0;
    for (auto _ : state) {
        snprintf(path, sizeof path, "/usr/share/doc/package/file%ld", n++);
        SetDlgItemText(main_dialog, IDC_MAIN_STATUS, path);
        qt->poll_input();
    }
}
BENCHMARK(BM_StatusLinePerFile);

// The same with every text painted at once, as a view without the refresh
// limit would do.
void BM_StatusLinePaintedPerFile(benchmark::State& state) {
    auto* label = qobject_cast<QLabel*>(
        widget_of(layer::find_control(layer::dialog_of(main_dialog), IDC_MAIN_STATUS)));
    long n = 0;
    for (auto _ : state) {
        label->setText(QStringLiteral("/usr/share/doc/package/file%1").arg(n++));
        label->repaint();
        qt->poll_input();
    }
}
BENCHMARK(BM_StatusLinePaintedPerFile);

BOOL bench_proc(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) {
        main_dialog = dialog;
        QTimer::singleShot(0, qApp, [dialog] {
            benchmark::RunSpecifiedBenchmarks();
            EndDialog(dialog, 1);
        });
        return TRUE;
    }
    return FALSE;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    QtBackend backend(QString::fromUtf8(program_version.file_description));
    qt = &backend;
    layer::set_backend(&backend);
    DialogBox(program_instance(), "DIALOG_1", nullptr, bench_proc);
    layer::set_backend(nullptr);
    benchmark::Shutdown();
    return 0;
}
