/*
 * Finds the icon and the kind text of a directory entry by going from its file status to its name:
 * folders, links and special files are settled first, and the rest are looked up in the MIME
 * database by file name, without a look at the contents.
 */
#include "platform/qt/file_types.h"

#include <QFile>
#include <QMimeDatabase>
#include <sys/stat.h>

namespace {

// The kind of a special file from lstat; empty for a regular file, a
// directory or a name that cannot be looked at.
QString special_kind(const QFileInfo& info) {
    struct stat st;
    // lstat describes a link itself instead of following it to its target.
    if (lstat(QFile::encodeName(info.absoluteFilePath()).constData(), &st) != 0)
        return {};
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("FIFO");
    if (S_ISSOCK(st.st_mode))
        return QStringLiteral("Socket");
    if (S_ISCHR(st.st_mode))
        return QStringLiteral("Character device");
    if (S_ISBLK(st.st_mode))
        return QStringLiteral("Block device");
    return {};
}

} // namespace

QIcon NameOnlyIconProvider::icon(IconType type) const {
    return QFileIconProvider::icon(type);
}

QIcon NameOnlyIconProvider::icon(const QFileInfo& info) const {
    if (info.isDir())
        return QFileIconProvider::icon(QFileIconProvider::Folder);
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(info.fileName());
    // A FIFO or device called "a.png" must not get the icon of an image, hence isFile().
    if (!types.isEmpty() && info.isFile()) {
        const QIcon themed = QIcon::fromTheme(types.front().iconName());
        if (!themed.isNull())
            return themed;
    }
    return QFileIconProvider::icon(QFileIconProvider::File);
}

QString NameOnlyIconProvider::type(const QFileInfo& info) const {
    // Links come before folders because isDir() follows them: a link to a folder reads "Link".
    if (info.isSymLink())
        return QStringLiteral("Link");
    if (info.isDir())
        return QStringLiteral("Folder");
    if (const QString special = special_kind(info); !special.isEmpty())
        return special;
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(info.fileName());
    if (types.isEmpty())
        return QStringLiteral("File");
    // A type without a description shows its MIME name, such as "text/plain".
    return types.front().comment().isEmpty() ? types.front().name() : types.front().comment();
}
