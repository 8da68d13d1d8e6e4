/*
 * Drives GetOpenFileName through the Qt file dialog it opens and checks what comes back in the
 * open-file record. Each test fills a Picker, starts a wait for file_dialog_ready and only then
 * makes the call, which returns once the dialog is finished. The wait's callback therefore does
 * all the work on the open dialog: it inspects the widgets, types a name or cancels. Afterwards
 * the test looks at the returned value and at the Picker's name buffer.
 */
#include "platform/qt/test_support.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QTreeView>
#include <QtTest/QTest>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Pairs of description and pattern, each ended by a null character. The last explicit null and the
// literal's own terminator together form the empty string that ends the list.
const char PICKER_FILTERS[] = "All files (*.*)\0*.*\0Use-files (*.use)\0*.use\0"
                              "Text-files (*.txt)\0*.txt\0Data-files (*.dat)\0*.dat\0";

// The open-file record as a picker fills it, over its own name buffer.
struct Picker {
    // Holds the proposed name on the way in and the chosen path on the way out. ofn points into
    // this array, so a copied Picker would still refer to the buffer of the one it was copied
    // from.
    char file[80];
    OPENFILENAME ofn;

    // The record keeps a pointer to folder's characters, not a copy, so the string passed in has
    // to outlive the Picker's use. A proposed name longer than 79 characters is cut to fit the
    // buffer.
    Picker(const char* title, DWORD flags, const std::string& folder, const char* proposed) {
        snprintf(file, sizeof file, "%s", proposed);
        // Clears the fields that are not set below, so none of them holds a stray value.
        memset(&ofn, 0, sizeof ofn);
        ofn.lStructSize = sizeof ofn;
        ofn.lpstrFilter = PICKER_FILTERS;
        // Filters count from 1 here, so this is "All files", which the dialog's combo box shows at
        // index 0.
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = file;
        ofn.nMaxFile = sizeof file;
        ofn.lpstrInitialDir = folder.c_str();
        ofn.lpstrTitle = title;
        ofn.Flags = flags;
    }
};

// A folder with one data file in it.
// The text of the button that takes the chosen name.
QString accept_button_text(QFileDialog* dialog) {
    // Found by the object name Qt gives it inside its own file dialog. Without such a box the
    // result is empty, and the comparison in the test fails instead of crashing.
    auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (!box)
        return {};
    for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
            return b->text().remove(QLatin1Char('&'));
    return {};
}

// May be called by every test: mkdir's failure on an existing folder is ignored, and old.use is
// written anew each time.
std::string data_folder() {
    const std::string folder = test_folder() + "/data";
    mkdir(folder.c_str(), 0700);
    std::ofstream(folder + "/old.use") << "ORVIK_TELMAR\n";
    return folder;
}

TEST(QtFileDialog, OpensAsAskedAndReturnsTheFullPathOfANewName) {
    const std::string folder = data_folder();
    Picker picker("Enter file to store information to", OFN_HIDEREADONLY | OFN_NOCHANGEDIR, folder,
                  "/elsewhere/1storage.use");
    when(file_dialog_ready, [&] {
        QFileDialog* dialog = open_file_dialog();
        EXPECT_EQ(dialog->windowTitle(), "Enter file to store information to");
        EXPECT_EQ(dialog->directory().absolutePath().toStdString(), folder);
        // Only the last part of the proposed path is shown. Its folder, /elsewhere, gives way to
        // the initial folder of the record.
        EXPECT_EQ(name_edit(dialog)->text(), "1storage.use");
        EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile);
        EXPECT_TRUE(dialog->defaultSuffix().isEmpty());
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        QStringList shown;
        for (int i = 0; i < types->count(); ++i)
            shown << types->itemText(i);
        EXPECT_EQ(shown, QStringList({"All files (*.*)", "Use-files (*.use)", "Text-files (*.txt)",
                                      "Data-files (*.dat)"}));
        EXPECT_EQ(types->currentIndex(), 0);
        // "All files" matches names without a dot too.
        auto* files = dialog->findChild<QFileSystemModel*>();
        ASSERT_NE(files, nullptr);
        // The record's "*.*" has become "*".
        EXPECT_EQ(files->nameFilters(), QStringList({"*"}));
        type_name_and_return(dialog, QStringLiteral("new"));
    });
    ASSERT_TRUE(GetOpenFileName(&picker.ofn));
    EXPECT_STREQ(picker.file, (folder + "/new").c_str()); // no extension is added
}

TEST(QtFileDialog, AnExistingNameIsTakenWithoutAQuestion) {
    const std::string folder = data_folder();
    Picker picker("Enter file to store results to", OFN_HIDEREADONLY | OFN_NOCHANGEDIR, folder,
                  "res_korv.txt");
    bool asked = false;
    // A QPointer turns null when its timer is destroyed, so the delete after the call is harmless
    // whether or not the wait has already ended.
    QPointer<QTimer> question;
    QString button;
    when(file_dialog_ready, [&] {
        button = accept_button_text(open_file_dialog());
        // Watches for a question about overwriting, and has to be running before the name is
        // typed. If a box does appear it is closed, so the test fails at its check and does not
        // hang.
        question =
            when([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
                 [&] {
                     asked = true;
                     QApplication::activeModalWidget()->close();
                 });
        type_name_and_return(open_file_dialog(), QStringLiteral("old.use"));
    });
    const BOOL chosen = GetOpenFileName(&picker.ofn);
    // In the expected case no box appeared and the wait is still pending. It is removed here so
    // that it cannot react to a message box in a later test.
    delete question;
    ASSERT_TRUE(chosen);
    EXPECT_STREQ(picker.file, (folder + "/old.use").c_str());
    EXPECT_FALSE(asked);
    // Without OFN_FILEMUSTEXIST the dialog is one for writing, hence "Save"; the next test sets
    // that flag and expects "Open".
    EXPECT_EQ(button, "Save") << "a file to be written is saved";
}

TEST(QtFileDialog, CompareFileMustExist) {
    const std::string folder = data_folder();
    const DWORD flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    Picker refused("Enter file containing recorded info", flags, folder, "1storage.use");
    bool stayed_open = false;
    when(file_dialog_ready, [&] {
        QFileDialog* dialog = open_file_dialog();
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(accept_button_text(dialog), "Open");
        // Qt refuses the name either quietly or with a message box.
        const QPointer<QTimer> told =
            when([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
                 [] { QApplication::activeModalWidget()->close(); });
        type_name_and_return(dialog, QStringLiteral("missing.use"));
        // Lets the event loop run for a moment, so that a message box has time to be noticed and
        // closed before the dialog is examined.
        QTest::qWait(20);
        delete told;
        // Recorded before reject, which closes the dialog and makes GetOpenFileName return false
        // in any case. The return value alone would not show that the missing name had been
        // refused.
        stayed_open = open_file_dialog() == dialog && dialog->isVisible();
        dialog->reject();
    });
    EXPECT_FALSE(GetOpenFileName(&refused.ofn));
    EXPECT_TRUE(stayed_open);

    // The same flags with a file that does exist, to show that the refusal came from the name.
    Picker taken("Enter file containing recorded info", flags, folder, "1storage.use");
    when(file_dialog_ready,
         [] { type_name_and_return(open_file_dialog(), QStringLiteral("old.use")); });
    ASSERT_TRUE(GetOpenFileName(&taken.ofn));
    EXPECT_STREQ(taken.file, (folder + "/old.use").c_str());
}

// Name, size, type and date are read whole at the dialog's opening size.
TEST(QtFileDialog, ColumnsShowWholeValues) {
    const std::string folder = data_folder();
    // A name long enough to make a first column of fixed default width too narrow.
    std::ofstream(folder + "/a rather long name for a data file.use") << "x\n";
    Picker picker("Enter file containing recorded info",
                  OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR, folder, "old.use");
    bool checked = false;
    when(file_dialog_ready, [&] {
        QFileDialog* dialog = open_file_dialog();
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* model = dialog->findChild<QFileSystemModel*>(QStringLiteral("qt_filesystem_model"));
        ASSERT_TRUE(view && model);
        ASSERT_TRUE(view->isVisible());
        const QModelIndex root = model->index(QString::fromStdString(folder));
        // The model reads folders in the background, so the rows may arrive after the dialog is
        // ready. Two are needed: old.use and the long name.
        when([model, root] { return model->rowCount(root) >= 2; },
             [&, dialog, view] {
                 QTest::qWait(50); // the header takes the new contents' widths
                 // The cast is needed because QTreeView declares sizeHintForColumn protected,
                 // while its base class has it public.
                 for (int column = 0; column < 4; ++column)
                     EXPECT_GE(view->header()->sectionSize(column),
                               static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column))
                         << "column " << column;
                 // Together the columns must also fit the view, so that nothing has to be scrolled
                 // sideways.
                 EXPECT_LE(view->header()->length(), view->viewport()->width());
                 // Escape makes the call return false whether or not the columns were examined, so
                 // this flag is what proves that the checks were reached.
                 checked = true;
                 QTest::keyClick(name_edit(dialog), Qt::Key_Escape);
             });
    });
    EXPECT_FALSE(GetOpenFileName(&picker.ofn));
    EXPECT_TRUE(checked);
}

TEST(QtFileDialog, CancelLeavesTheNameAsItWas) {
    const std::string folder = data_folder();
    Picker picker("Enter file to store information to", OFN_HIDEREADONLY | OFN_NOCHANGEDIR, folder,
                  "/kept/1storage.use");
    when(file_dialog_ready, [&] {
        QFileDialog* dialog = open_file_dialog();
        QLineEdit* edit = name_edit(dialog);
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("typed.use"));
        // An open completion list would take the Escape key for itself and leave the dialog open.
        edit->completer()->popup()->hide();
        QTest::keyClick(edit, Qt::Key_Escape);
    });
    EXPECT_FALSE(GetOpenFileName(&picker.ofn));
    // The buffer keeps its full original path: neither the typed text nor the folder on show is
    // written back.
    EXPECT_STREQ(picker.file, "/kept/1storage.use");
}

} // namespace
