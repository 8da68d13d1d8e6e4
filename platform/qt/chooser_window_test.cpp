// The directory chooser on the real windows, offscreen.
#include "common/globals.h"
#include "dialogs/dialog_procs.h"
#include "platform/qt/test_support.h"
#include "resources/resource.h"
#include "resources/resources.h"

#include <QLabel>
#include <QListView>
#include <QtTest/QTest>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives null when the control's widget is not a W, so W has to match the class that the dialog
// builds for that id.
template <class W> W* widget(layer::Dialog* dialog, int id) {
    return qobject_cast<W*>(widget_of(layer::find_control(dialog, id)));
}

// Compares the address of the template, so only a dialog made from DIALOG_2 itself counts.
// Visibility is part of the condition because the clicks that follow need a window on screen.
bool chooser_open() {
    layer::Dialog* top = layer::top_dialog();
    return top && top->source == &DIALOG_2 && window_of(top)->isVisible();
}

TEST(QtChooser, DoubleClickIntoASubdirectoryAndOkShowItInThePathLine) {
    // The trailing slash matters: names are appended directly to tree, and the path line and
    // Settings.startdir are later compared with text that ends in a slash.
    const std::string tree = test_folder() + "/chosen/";
    mkdir(tree.c_str(), 0700);
    mkdir((tree + "sub").c_str(), 0700);
    mkdir((tree + "other").c_str(), 0700);
    // Written before the main dialog runs, so that the chooser starts in tree. XDG_CONFIG_HOME
    // must be set by then, as a std::string cannot be built from a null pointer.
    const std::string settings = std::string(getenv("XDG_CONFIG_HOME")) + "/quillent.ini";
    std::ofstream(settings) << "[korvalin]\nstartdir=" << tree << "\n";
    instance_handle = program_instance();
    const QString chosen = QString::fromStdString(tree + "sub/");

    // These outlive run_dialog, so the nested callbacks may fill them by reference. Widgets and
    // dialogs found inside a callback are captured by value instead, because that callback has
    // returned by the time the next one runs.
    QStringList listed, browsed;
    QString path_line;
    run_dialog("DIALOG_1", main_dialog_proc, [&] {
        layer::Dialog* main = layer::top_dialog();
        QWidget* exit = widget_of(layer::find_control(main, IDC_MAIN_EXIT));
        auto* line = widget<QLabel>(main, IDC_MAIN_PATH);
        // Set up before the Choose button is clicked below, so the wait is already pending when
        // the chooser opens.
        when(chooser_open, [&, main, exit, line] {
            layer::Dialog* chooser = layer::top_dialog();
            auto* list = widget<QListView>(chooser, IDC_DIR_LIST);
            auto* shown = widget<QLabel>(chooser, IDC_DIR_PATH);
            listed = rows(list);
            // A double click needs a click before it.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row_centre(list, 2));
            // Rows count from 0: "[..]" is 0, "[other]" is 1 and "[sub]" is 2.
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row_centre(list, 2));
            when([shown, chosen] { return shown->text() == chosen; },
                 [&, chooser, list, main, exit, line] {
                     // Read only after the path line has changed, so these are the rows of sub. It
                     // is empty, which leaves just "[..]".
                     browsed = rows(list);
                     QTest::mouseClick(widget_of(layer::find_control(chooser, IDC_DIR_OK)),
                                       Qt::LeftButton);
                     // Both conditions are needed: the chooser has to be gone and the main
                     // dialog's path line updated before the line is read and Exit is clicked.
                     when(
                         [main, line, chosen] {
                             return layer::top_dialog() == main && line->text() == chosen;
                         },
                         [&, line, exit] {
                             path_line = line->text();
                             QTest::mouseClick(exit, Qt::LeftButton);
                         });
                 });
        });
        QTest::mouseClick(widget_of(layer::find_control(main, IDC_MAIN_CHOOSE)), Qt::LeftButton);
    });

    EXPECT_EQ(listed, QStringList({"[..]", "[other]", "[sub]"}));
    EXPECT_EQ(browsed, QStringList({"[..]"}));
    EXPECT_EQ(path_line, chosen);
    // The choice must reach the settings as well as the label.
    EXPECT_EQ(std::string(Settings.startdir), tree + "sub/");
    unlink(settings.c_str()); // the process's later tests start without settings
}

} // namespace
