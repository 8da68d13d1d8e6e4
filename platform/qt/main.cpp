// korvalin: the program with real windows.
#include "platform/platform.h"
#include "platform/qt/icons.h"
#include "platform/qt/qt_backend.h"
#include "platform/single_instance.h"

#include <QApplication>
#include <csignal>

int main(int argc, char** argv) {
    // A file-size limit then makes the write fail, which is told like a full
    // disk, instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);
    // A second copy ends here, before anything needs a display.
    const HINSTANCE previous = claim_single_instance();
    if (previous)
        return WinMain(program_instance(), previous, "", 0);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(program_version.original_filename));
    QApplication::setApplicationVersion(QString::fromUtf8(program_version.file_version));
    QApplication::setWindowIcon(program_icon(1));
    QtBackend backend;
    layer::set_backend(&backend);
    const int status = WinMain(program_instance(), nullptr, "", 0);
    layer::set_backend(nullptr);
    return status;
}
