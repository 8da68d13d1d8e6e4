#include "platform/qt/file_types.h"
#include "platform/qt/test_support.h"

#include <QFileInfo>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The file dialog tells an entry's kind without opening it: a FIFO with no
// writer, or a file of /proc, would block the program in a read.
TEST(QtFileTypes, KindsComeFromNameAndStatNeverFromContents) {
    const std::string folder = test_folder() + "/kinds";
    mkdir(folder.c_str(), 0700);
    // PNG bytes under a name without extension: guessing from the contents
    // would call it an image.
    std::ofstream(folder + "/picture", std::ios::binary) << "\x89PNG\r\n\x1a\n\0\0\0\rIHDR";
    std::ofstream(folder + "/notes.txt") << "text\n";
    ASSERT_EQ(mkfifo((folder + "/pipe").c_str(), 0600), 0);
    mkdir((folder + "/sub").c_str(), 0700);
    const NameOnlyIconProvider kinds;
    struct Case {
        const char* name;
        const char* kind;
    } cases[] = {
        {"picture", "File"},
        {"pipe", "FIFO"},
        {"sub", "Folder"},
    };
    for (const Case& c : cases) {
        const QFileInfo info(QString::fromStdString(folder + "/" + c.name));
        EXPECT_EQ(kinds.type(info).toStdString(), c.kind) << c.name;
        EXPECT_FALSE(kinds.icon(info).isNull()) << c.name;
    }
    EXPECT_NE(kinds.type(QFileInfo(QString::fromStdString(folder + "/notes.txt"))), "File");
    EXPECT_EQ(kinds.type(QFileInfo(QStringLiteral("/dev/null"))), "Character device");
}

} // namespace
