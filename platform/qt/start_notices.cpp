/*
 * Puts a filter before Qt's message handler that drops one warning, known by its type and opening
 * words, and hands the rest to the handler it replaced.
 */
#include "platform/qt/start_notices.h"

#include <QString>
#include <QtGlobal>

namespace {

QtMessageHandler toolkit_handler = nullptr;

void handle_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg &&
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (toolkit_handler)
        toolkit_handler(type, context, message);
}

} // namespace

void drop_runtime_directory_notice() {
    toolkit_handler = qInstallMessageHandler(handle_message);
}
