// korvalin: the program with real windows.
#include "platform/platform.h"
#include "platform/qt/command_line.h"
#include "platform/qt/icons.h"
#include "platform/qt/qt_backend.h"
#include "platform/qt/start_notices.h"
#include "platform/single_instance.h"

#include <QApplication>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    // A file-size limit then makes the write fail, which is told like a full
    // disk, instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);
    const StartArguments arguments = read_start_arguments(argc, argv);
    switch (arguments.request) {
    case StartRequest::help:
        fputs(help_text().c_str(), stdout);
        return 0;
    case StartRequest::version:
        fputs(version_text().c_str(), stdout);
        return 0;
    case StartRequest::usage:
        fprintf(stderr, "%s\n", usage_line(arguments).c_str());
        return 2;
    case StartRequest::window:
        break;
    }
    // A second copy ends here, before anything needs a display.
    const HINSTANCE previous = claim_single_instance();
    if (previous)
        return WinMain(program_instance(), previous, "", 0);

    const DisplayEnvironment environment = display_environment();
    const std::string missing = missing_display_line(arguments, environment);
    if (!missing.empty()) {
        fprintf(stderr, "%s\n", missing.c_str());
        return 1;
    }
    drop_runtime_directory_notice();
    hold_notices_while_opening_display(unopened_display_line(arguments, environment));
    QApplication app(argc, argv);
    pass_held_notices_on();
    QApplication::setApplicationName(QString::fromUtf8(program_version.original_filename));
    QApplication::setApplicationVersion(QString::fromUtf8(program_version.file_version));
    // Docks find the desktop entry by this name (the Wayland app_id), and by
    // WM_CLASS "korvalin", the entry's StartupWMClass, under X11.
    QApplication::setDesktopFileName(QStringLiteral("org.korvalin.Korvalin"));
    QApplication::setWindowIcon(program_icon(1));
    QtBackend backend(QString::fromUtf8(program_version.file_description));
    layer::set_backend(&backend);
    const int status = WinMain(program_instance(), nullptr, "", 0);
    layer::set_backend(nullptr);
    return status;
}
