// What the file dialog shows of each entry's kind, told from its name and its
// stat alone: reading a file to guess its type blocks on a FIFO, on a device
// and in /proc (a read of /proc/kmsg waits for the next kernel message).
#pragma once

#include <QFileIconProvider>

class NameOnlyIconProvider : public QFileIconProvider {
  public:
    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;
};
