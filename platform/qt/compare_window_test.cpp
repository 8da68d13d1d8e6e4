// "COMPARE to 1" on the real window, offscreen: the file dialog, the results
// dialog, and a double click that deletes a listed file.
#include "common/globals.h"
#include "dialogs/dialog_procs.h"
#include "platform/qt/test_support.h"
#include "resources/resource.h"
#include "resources/resources.h"

#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest/QTest>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Null while no modal widget is active, and also while the active one is something other than a
// message box, so it can serve as a condition to wait on.
QMessageBox* open_box() {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

// Tells the dialog by its resource name, and gives null as long as another dialog, or none, is on
// top.
layer::Dialog* results_dialog() {
    layer::Dialog* top = layer::top_dialog();
    return top && std::string(top->source->name) == "DIALOG_3" ? top : nullptr;
}

// Looked up afresh on each call, so a waiting condition can ask before the dialog exists and no
// step depends on an old pointer.
QListView* results_list() {
    layer::Dialog* d = results_dialog();
    return d ? qobject_cast<QListView*>(widget_of(layer::find_control(d, IDC_RESULTS_LIST)))
             : nullptr;
}

// Each step is nested in the one before and handed to when() with the condition it waits for. The
// steps mostly gather what they see into the locals declared ahead of run_dialog, and the
// expectations are checked after it has returned.
TEST(QtCompare, DoubleClickOnAResultDeletesItsFileAfterTheConfirmation) {
    const std::string tree = test_folder() + "/compared/";
    mkdir(tree.c_str(), 0700);
    std::ofstream(tree + "kept.txt") << "k";
    std::ofstream(tree + "new file.txt") << "n";
    // The data file lists kept.txt and gone.txt but not "new file.txt", and gone.txt is not
    // created on disk. The comparison thus has one changed, one new and one deleted file to
    // report.
    const std::string data = test_folder() + "/compared.use";
    // kept.txt is recorded with another time, date and size.
    std::ofstream(data) << "ORVIK_TELMAR\r\nMonday 01/01/2024  00:00'00\"\r\n0 1\r\n"
                        << tree << "\r\n"
                        << tree << "kept.txt 0 0 -1\r\n"
                        << tree << "gone.txt 0 0 1\r\n";
    // startdir differs from tree here, so the last expectation cannot be met by this value.
    std::ofstream(std::string(getenv("XDG_CONFIG_HOME")) + "/quillent.ini")
        << "[korvalin]\nstartdir=/\ncrcchange=0\nfinishsound=0\n";
    instance_handle = program_instance();

    QStringList shown;
    QStringList after;
    QString question;
    QString caption;
    // These values fail the checks if the steps never run: selected_after would be -1 instead of
    // 0, and selected_down -2 instead of replaced + 1, which is then 0.
    int selected_after = -1, caret_after = -1, selected_down = -2, replaced = -1;
    run_dialog("DIALOG_1", main_dialog_proc, [&] {
        layer::Dialog* main = layer::top_dialog();
        QWidget* compare = widget_of(layer::find_control(main, IDC_MAIN_COMPARE));
        QWidget* exit = widget_of(layer::find_control(main, IDC_MAIN_EXIT));
        // Registered ahead of the click on Compare below, so the wait is in place when the file
        // dialog appears. main and exit are captured by copy, because they are locals of a
        // callback that may have returned by then.
        when(file_dialog_ready, [&, main, exit] {
            type_name_and_return(open_file_dialog(), QString::fromStdString(data));
            when([] { return results_list() && results_list()->isVisible(); },
                 [&, main, exit] {
                     QListView* list = results_list();
                     shown = rows(list);
                     const int row = static_cast<int>(
                         shown.indexOf(QString::fromStdString("New: " + tree + "new file.txt")));
                     // indexOf gives -1 for a line that is not there; the step ends here before
                     // that is used as a row.
                     ASSERT_GE(row, 0);
                     const QPoint at = row_centre(list, row);
                     // A plain click precedes the double click, as it does under a user's hand.
                     // Both go to the viewport, the widget in which an item view receives its
                     // mouse events.
                     QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
                     QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
                     when([] { return open_box() != nullptr; },
                          [&, main, exit, row] {
                              // Text and caption are read before Yes is clicked, since the answer
                              // closes the box.
                              question = open_box()->text();
                              caption = open_box()->windowTitle();
                              QTest::mouseClick(open_box()->button(QMessageBox::Yes),
                                                Qt::LeftButton);
                              when(
                                  [row] {
                                      // The blank matters: "Deleted " begins the line of a file
                                      // just removed, "Deleted: " that of a file the comparison
                                      // found gone. value() yields an empty string for a row out
                                      // of range, so the wait just continues.
                                      return rows(results_list()).value(row).startsWith("Deleted ");
                                  },
                                  [&, main, exit, row] {
                                      after = rows(results_list());
                                      QListView* list = results_list();
                                      // Selection and caret are read before the Down key, which
                                      // changes both.
                                      selected_after = static_cast<int>(
                                          list->selectionModel()->selectedIndexes().size());
                                      caret_after = list->currentIndex().row();
                                      QTest::keyClick(list, Qt::Key_Down);
                                      // Taken from the model's control, not the list view, so it
                                      // also shows that the key press reached the model.
                                      selected_down =
                                          layer::find_control(results_dialog(), IDC_RESULTS_LIST)
                                              ->selection;
                                      replaced = row;
                                      QTest::mouseClick(widget_of(layer::find_control(
                                                            results_dialog(), IDC_RESULTS_BACK)),
                                                        Qt::LeftButton);
                                      when(
                                          [main] {
                                              // Exit waits for both: the main dialog back on top
                                              // and the run state idle again.
                                              return layer::top_dialog() == main &&
                                                     RunState == RUN_IDLE;
                                          },
                                          [exit] { QTest::mouseClick(exit, Qt::LeftButton); });
                                  });
                          });
                 });
        });
        QTest::mouseClick(compare, Qt::LeftButton);
    });

    EXPECT_EQ(shown.size(), 3);
    EXPECT_TRUE(shown.contains(QString::fromStdString("Date/Time/Size: " + tree + "kept.txt")));
    EXPECT_EQ(shown.last(), QString::fromStdString("Deleted: " + tree + "gone.txt"));
    // The box's text is the bare path; the question itself stands in the caption.
    EXPECT_EQ(question, QString::fromStdString(tree + "new file.txt"));
    EXPECT_EQ(caption, "Delete this file?");
    EXPECT_TRUE(after.contains(QString::fromStdString("Deleted " + tree + "new file.txt")));
    // The replaced line is not selected again, but keeps the caret: the
    // arrow keys go on from it.
    EXPECT_EQ(selected_after, 0);
    EXPECT_EQ(caret_after, replaced);
    // The gone.txt line comes last, so there is a row below the replaced one for Down to reach.
    // With the new file in row 0, the caret stays at 0 and Down selects 1.
    EXPECT_EQ(selected_down, replaced + 1);
    // access returns 0 for a file that exists: the double-clicked file must be gone and its
    // neighbour untouched.
    EXPECT_NE(access((tree + "new file.txt").c_str(), F_OK), 0);
    EXPECT_EQ(access((tree + "kept.txt").c_str(), F_OK), 0);
    EXPECT_EQ(std::string(Settings.startdir), tree);
}

} // namespace
