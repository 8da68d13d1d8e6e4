#include "platform/qt/box_placement.h"
#include "platform/qt/file_filters.h"
#include "platform/qt/file_types.h"
#include "platform/qt/model_text.h"
#include "platform/qt/qt_backend.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>

namespace {

// The file dialog's opening size: room for a name, a size, a type and a
// date side by side.
constexpr int FILE_DIALOG_WIDTH = 720;
constexpr int FILE_DIALOG_HEIGHT = 420;

// The size, type and date columns are as wide as their values once a folder
// is read; the name takes the rest.
void show_whole_columns(QFileDialog* dialog) {
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* model = dialog->findChild<QFileSystemModel*>(QStringLiteral("qt_filesystem_model"));
    if (!view || !model)
        return;
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < model->columnCount(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

} // namespace

bool QtBackend::open_file_name(const OPENFILENAME* ofn, std::string* chosen) {
    QWidget* parent = owner_window(layer::dialog_of(ofn->hwndOwner));
    NameOnlyIconProvider kinds; // outlives the dialog
    QFileDialog dialog(parent, text_of(ofn->lpstrTitle));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(&kinds);
    dialog.setFont(dialog_font());
    dialog.setViewMode(QFileDialog::Detail);
    // The program asks before it overwrites; the descriptions are shown as given.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    // A file that need not exist is one the program writes: "Save".
    const bool must_exist = ofn->Flags & OFN_FILEMUSTEXIST;
    dialog.setAcceptMode(must_exist ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(must_exist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const std::vector<FileFilter> filters = parse_file_filters(ofn->lpstrFilter);
    if (!filters.empty()) {
        QStringList names;
        for (const FileFilter& f : filters)
            names << text_of(f.description) + QStringLiteral(" (") + text_of(f.patterns) +
                         QStringLiteral(")");
        dialog.setNameFilters(names);
        dialog.selectNameFilter(names[static_cast<qsizetype>(
            initial_filter(filters.size(), static_cast<unsigned long>(ofn->nFilterIndex)))]);
    }
    dialog.setDirectory(ofn->lpstrInitialDir && ofn->lpstrInitialDir[0]
                            ? text_of(ofn->lpstrInitialDir)
                            : QDir::currentPath());
    if (ofn->lpstrFile && ofn->lpstrFile[0]) {
        const std::string proposed(ofn->lpstrFile);
        dialog.selectFile(text_of(proposed.substr(proposed.rfind('/') + 1)));
    }
    dialog.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    show_whole_columns(&dialog);
    dialog.resize(FILE_DIALOG_WIDTH, FILE_DIALOG_HEIGHT);
    centre_over(&dialog, anchor_window(layer::dialog_of(ofn->hwndOwner)));
    const bool accepted = dialog.exec() == QDialog::Accepted;
    give_back_focus(parent);
    if (!accepted || dialog.selectedFiles().isEmpty())
        return false;
    *chosen = QFile::encodeName(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath())
                  .toStdString();
    return true;
}
