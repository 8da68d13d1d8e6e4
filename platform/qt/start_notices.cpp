/*
 * Stands between Qt and its earlier message handler and drops, holds or forwards what Qt reports.
 * drop_runtime_directory_notice installs the handler, so holding has no effect before it. While
 * holding is set, messages collect in held, except that a fatal one ends the process;
 * pass_held_notices_on then replays them in order through the same filter.
 */
#include "platform/qt/start_notices.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

QtMessageHandler toolkit_handler = nullptr;

// A message held back, with what its context points at (static texts).
struct HeldNotice {
    QtMsgType type;
    const char* file;
    int line;
    const char* function;
    const char* category;
    QString message;
};

bool holding = false;
std::string display_failure_line;
std::vector<HeldNotice> held;

void pass_on(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg &&
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (toolkit_handler)
        toolkit_handler(type, context, message);
}

void handle_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!holding) {
        pass_on(type, context, message);
        return;
    }
    if (type == QtFatalMsg) {
        fprintf(stderr, "%s\n", display_failure_line.c_str());
        // _exit does not flush stdio or run exit handlers.
        fflush(stderr);
        // In the middle of the toolkit's start nothing is left to put away.
        _exit(1);
    }
    held.push_back({type, context.file, context.line, context.function, context.category, message});
}

} // namespace

void drop_runtime_directory_notice() {
    toolkit_handler = qInstallMessageHandler(handle_message);
}

void hold_notices_while_opening_display(std::string failure_line) {
    display_failure_line = std::move(failure_line);
    holding = true;
}

void pass_held_notices_on() {
    // Cleared first, so that a message raised during the replay goes straight on and does not
    // change held under the loop.
    holding = false;
    for (const HeldNotice& notice : held)
        pass_on(notice.type,
                QMessageLogContext(notice.file, notice.line, notice.function, notice.category),
                notice.message);
    held.clear();
}
