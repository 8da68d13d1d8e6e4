// The list boxes on the real windows, offscreen: a resizable dialog around
// them, whole rows, the width to scroll, the tooltip, copying, the Delete key,
// the caret, the names they are read out by, and a new listing at its top.
#include "platform/qt/list_view.h"
#include "platform/qt/test_support.h"
#include "resources/resource.h"
#include "resources/resources.h"

#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Looks the control up in whichever dialog is on top at the moment of the call, so it works only
// while a dialog is running, and a widget fetched in one run must not be kept for the next.
QWidget* widget(int id) {
    return widget_of(layer::find_control(layer::top_dialog(), id));
}

// The cast gives null for a control that is not a list box, and the tests use the result
// unchecked, so id has to name a list of the top dialog.
ListBoxView* list_view(int id) {
    return dynamic_cast<ListBoxView*>(widget(id));
}

// 11 + 300 + 8 = 319 characters, and 324 with the "New: " put before it in the list.
const std::string LONG_PATH = "/home/user/" + std::string(300, 'w') + "/end.txt";

// Results lines: short ones, and one far wider than the list in the middle.
TestProc results_proc(std::vector<LPARAM>* keys = nullptr) {
    // The pointer is captured by value, so the vector it names must outlive the dialog. With the
    // default null, key messages are answered but not recorded.
    return [keys](HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) -> BOOL {
        if (message == WM_INITDIALOG) {
            // Row i holds path i, and the tests count on it: row 3 ends in f3, row 200 is the long
            // one and row 201 is short again.
            for (int i = 0; i < 400; ++i) {
                const std::string path = i == 200 ? LONG_PATH : "/home/user/f" + std::to_string(i);
                AddListFileLine(dialog, IDC_RESULTS_LIST, -1, "New: ", path.c_str());
            }
            return TRUE;
        }
        // Packs the key and the list's id into one number, key * 1000 + id, so that one comparison
        // checks both which key was told and which list told it.
        if (message == WM_VKEYTOITEM && keys)
            keys->push_back(static_cast<LPARAM>(LOWORD(wparam)) * 1000 + lparam);
        // The scripts of the tests end their dialog by clicking this button, so a procedure that
        // replaces this one has to pass the command on.
        if (message == WM_COMMAND && LOWORD(wparam) == IDC_RESULTS_BACK)
            EndDialog(dialog, 1);
        return TRUE;
    };
}

// The rows fill the list's inside exactly: no row is cut at the bottom.
::testing::AssertionResult whole_rows(ListBoxView* view) {
    // Row 0 or an empty list would not matter here: the height comes from the line model, not from
    // a row on the screen.
    const int row = view->lines()->row_size().height();
    const int inside = view->viewport()->height();
    // The test for row > 0 also keeps the remainder from dividing by zero. An inside of 200 pixels
    // with rows of 20 passes, 210 leaves 10 over and fails.
    if (row > 0 && inside % row == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << inside << " pixels for rows of " << row;
}

// The script measures the window before and after a resize and keeps the numbers in locals; they
// are compared once the dialog has ended.
TEST(QtListView, ResultsDialogGrowsFromItsTemplateSizeWithEveryControlInItsPlace) {
    struct Place {
        int id;
        QRect at;
    };
    std::vector<Place> before, after;
    QSize minimum, first;
    QRect list_before, list_after;
    bool rows_before = false, rows_after = false;
    run_dialog("DIALOG_3", results_proc(), [&] {
        QWidget* window = window_of(layer::top_dialog());
        minimum = window->minimumSize();
        first = window->size();
        // This loop and the one after the resize name the ids in the same order, so before[i] and
        // after[i] are the same control and can be compared by index.
        for (int id : {IDC_RESULTS_TO_FILE, IDC_RESULTS_BACK, IDC_RESULTS_HELP, IDC_RESULTS_EXIT})
            before.push_back({id, widget(id)->geometry()});
        list_before = list_view(IDC_RESULTS_LIST)->geometry();
        // Kept as a bool, the result loses its message with the pixel counts; only pass or fail
        // reaches the checks below.
        rows_before = whole_rows(list_view(IDC_RESULTS_LIST));
        window->resize(first + QSize(200, 150));
        // Lets pending resize and layout events run, so that the second round of geometry is not
        // read too early.
        QApplication::processEvents();
        for (int id : {IDC_RESULTS_TO_FILE, IDC_RESULTS_BACK, IDC_RESULTS_HELP, IDC_RESULTS_EXIT})
            after.push_back({id, widget(id)->geometry()});
        list_after = list_view(IDC_RESULTS_LIST)->geometry();
        rows_after = whole_rows(list_view(IDC_RESULTS_LIST));
        QTest::mouseClick(widget(IDC_RESULTS_BACK), Qt::LeftButton);
    });
    // The size it opens with is also the smallest: the window can grow from the template but not
    // shrink below it.
    EXPECT_EQ(minimum, first);
    // The template is 281 by 211 dialog units. The pixels follow from the base units, so the
    // expected size is computed and not written down.
    const QSize tmpl(dialog_x_to_pixels(281, test_backend().base_units()),
                     dialog_y_to_pixels(211, test_backend().base_units()));
    EXPECT_EQ(first, tmpl);
    // Stops the test here if the script did not get as far as the second loop, since the checks
    // below index into the vector.
    ASSERT_EQ(after.size(), 4u);
    // "To File", "Back" and "?" along the bottom edge: at the left, in the
    // middle, at the right; "Exit program" at the top right.
    EXPECT_EQ(after[0].at.topLeft(), before[0].at.topLeft() + QPoint(0, 150));
    // Half of the 200 extra pixels keeps the button in the middle, while its full 150 downwards
    // keeps it at the bottom edge.
    EXPECT_EQ(after[1].at.topLeft(), before[1].at.topLeft() + QPoint(100, 150));
    EXPECT_EQ(after[2].at.topLeft(), before[2].at.topLeft() + QPoint(200, 150));
    EXPECT_EQ(after[3].at.topLeft(), before[3].at.topLeft() + QPoint(200, 0));
    EXPECT_EQ(after[0].at.size(), before[0].at.size());
    // The list grows with the window, by whole rows.
    EXPECT_EQ(list_after.topLeft(), list_before.topLeft());
    EXPECT_EQ(list_after.width(), list_before.width() + 200);
    // Whole rows cannot always use up all 150 pixels, so a shortfall of less than 20 is allowed.
    // With rows of 16 pixels, nine more rows give 144, which is above the 130 asked for.
    EXPECT_GT(list_after.height(), list_before.height() + 150 - 20);
    EXPECT_TRUE(rows_before);
    EXPECT_TRUE(rows_after);
}

TEST(QtListView, TheWidestLineSetsTheWidthToScrollAndItsTooltipShowsItWhole) {
    // A scroll_room of -1 stands for a hidden bar, which then fails the check against needed.
    int scroll_room = -1, needed = 0;
    QString long_tip, short_tip;
    run_dialog("DIALOG_3", results_proc(), [&] {
        ListBoxView* view = list_view(IDC_RESULTS_LIST);
        const QString whole = QString::fromStdString("New: " + LONG_PATH);
        // The part of the longest line that does not fit in the viewport is the least distance the
        // bar has to cover to show its end.
        needed = view->fontMetrics().horizontalAdvance(whole) - view->viewport()->width();
        scroll_room =
            view->horizontalScrollBar()->isVisible() ? view->horizontalScrollBar()->maximum() : -1;
        // Row 200 has to be in view first, because the tooltip is asked for at a point of the
        // viewport and a row scrolled out has no point there.
        view->scrollTo(view->model()->index(200, 0), QAbstractItemView::PositionAtTop);
        const QPoint at = view->visualRect(view->model()->index(200, 0)).center();
        // Sent straight to the viewport, the event asks for the tooltip without waiting for the
        // mouse to rest. It carries the same point twice, in viewport and in screen coordinates.
        QHelpEvent tip(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &tip);
        long_tip = QToolTip::isVisible() ? QToolTip::text() : QString();
        // Asks the view directly and not through QToolTip, whose text may still be that of row
        // 200. A line that fits gives an empty string.
        short_tip = view->tooltip_at(view->visualRect(view->model()->index(201, 0)).center());
        QTest::mouseClick(widget(IDC_RESULTS_BACK), Qt::LeftButton);
    });
    EXPECT_GE(scroll_room, needed);
    // Allows a small margin past the text but no more: if 2000 pixels are needed, a maximum from
    // 2000 to 2029 passes.
    EXPECT_LT(scroll_room, needed + 30);
    EXPECT_EQ(long_tip, QString::fromStdString("New: " + LONG_PATH));
    EXPECT_EQ(short_tip, QString());
}

TEST(QtListView, CtrlCCopiesTheSelectedLineAndDeleteTellsTheResultsDialog) {
    std::vector<LPARAM> keys;
    QString copied;
    run_dialog("DIALOG_3", results_proc(&keys), [&] {
        ListBoxView* view = list_view(IDC_RESULTS_LIST);
        // Emptied first, so that text left on the clipboard from before cannot pass for a copy.
        QApplication::clipboard()->clear();
        // The click selects row 3 and so decides what Ctrl+C copies.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          QPoint(10, row_centre(view, 3).y()));
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        copied = QApplication::clipboard()->text();
        QTest::keyClick(view, Qt::Key_Delete);
        // Enter is no key of the list: it goes to the dialog, which does nothing.
        QTest::keyClick(view, Qt::Key_Return);
        // Back is clicked only once the procedure has recorded a key; ending the dialog sooner
        // could lose the message.
        when([&] { return !keys.empty(); },
             [] { QTest::mouseClick(widget(IDC_RESULTS_BACK), Qt::LeftButton); });
    });
    EXPECT_EQ(copied, "New: /home/user/f3");
    // Exactly one entry is expected, so a message for Ctrl+C or Return would fail here as well.
    EXPECT_EQ(keys, std::vector<LPARAM>{static_cast<LPARAM>(VK_DELETE) * 1000 + IDC_RESULTS_LIST});
}

// A line replaced as the results dialog replaces a deleted file's line: the
// selection is gone, but the caret stays on the line, so Down goes on from
// there and the list does not jump to its top.
TEST(QtListView, TheCaretStaysOnAReplacedLineAndDownGoesOnFromIt) {
    // Near the end, where a list one line shorter scrolls.
    static constexpr int REPLACED = 397;
    // The starting -1 is no valid row or scroll position, so a script that never ran does not pass
    // for one that did.
    int selected_after = 0, caret_after = -1, scroll_before = -1, scroll_after = -1;
    int selected_down = -1;
    const auto replace = [](HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) -> BOOL {
        if (message == WM_VKEYTOITEM && lparam == IDC_RESULTS_LIST && LOWORD(wparam) == VK_DELETE) {
            // The index is read before the deletion, while the line is still selected; afterwards
            // there would be no selection to ask for.
            const LRESULT index = SendDlgItemMessage(dialog, IDC_RESULTS_LIST, LB_GETCURSEL, 0, 0);
            // The order matters. Deleting 397 first and then inserting at 397 puts the new line on
            // the same row; inserting first would push the old line to 398 and the deletion would
            // remove the new one.
            SendDlgItemMessage(dialog, IDC_RESULTS_LIST, LB_DELETESTRING,
                               static_cast<WPARAM>(index), 0);
            AddListFileLine(dialog, IDC_RESULTS_LIST, static_cast<int>(index), "Deleted ",
                            "/home/user/gone");
            return TRUE;
        }
        // The other messages, the filling and the Back button among them, go to the usual
        // procedure. It keeps no state between calls, so a fresh one each time does.
        return results_proc()(dialog, message, wparam, lparam);
    };
    run_dialog("DIALOG_3", replace, [&] {
        ListBoxView* view = list_view(IDC_RESULTS_LIST);
        view->setFocus();
        // Row 397 has to be in view before the click can hit it.
        view->scrollToBottom();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          QPoint(10, row_centre(view, REPLACED).y()));
        // Read after the click and before the key, so only the replacement and the Down key can
        // make a difference to scroll_after.
        scroll_before = view->verticalScrollBar()->value();
        QTest::keyClick(view, Qt::Key_Delete);
        // Waits for the new text on the row, which shows that both the deletion and the insertion
        // are done before the caret is looked at.
        when([view] { return rows(view).value(REPLACED).startsWith("Deleted "); },
             [&, view] {
                 selected_after =
                     static_cast<int>(view->selectionModel()->selectedIndexes().size());
                 caret_after = view->currentIndex().row();
                 QTest::keyClick(view, Qt::Key_Down);
                 scroll_after = view->verticalScrollBar()->value();
                 // Taken from the layer's control and not from the view, so it shows that the move
                 // with the key also reached the selection the program asks for.
                 selected_down =
                     layer::find_control(layer::top_dialog(), IDC_RESULTS_LIST)->selection;
                 QTest::mouseClick(widget(IDC_RESULTS_BACK), Qt::LeftButton);
             });
    });
    EXPECT_EQ(selected_after, 0);
    EXPECT_EQ(caret_after, REPLACED);
    EXPECT_EQ(selected_down, REPLACED + 1);
    EXPECT_GT(scroll_before, 0);
    // Row 398 is already in view at the bottom of the list, so moving to it needs no scrolling.
    EXPECT_EQ(scroll_after, scroll_before);
}

TEST(QtListView, TheChooserListWantsNoKeysAndEachNewListingStartsAtItsTop) {
    // Collects the messages other than WM_INITDIALOG, to be searched for WM_VKEYTOITEM at the end.
    std::vector<UINT> messages;
    int scrolled = -1, after_listing = -1;
    std::vector<int> bar_after_resize; // value, maximum, rows out of sight
    const auto fill = [](HWND dialog, const char* stem) {
        // Without the reset the second listing would follow the first, and row 0 would still read
        // "[a1000]".
        SendDlgItemMessage(dialog, IDC_DIR_LIST, LB_RESETCONTENT, 0, 0);
        // Runs from 1000 to 1299, so the numbers all have four digits and text order agrees with
        // number order: "[a1000]" comes first and "[a1299]" last.
        for (int i = 0; i < 300; ++i) {
            std::string line = "[";
            line += stem;
            line += std::to_string(1000 + i);
            line += ']';
            SendDlgItemMessage(dialog, IDC_DIR_LIST, LB_ADDSTRING, 0,
                               reinterpret_cast<LPARAM>(line.c_str()));
        }
    };
    run_dialog(
        "DIALOG_2",
        [&](HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) -> BOOL {
            if (message == WM_INITDIALOG)
                fill(dialog, "a");
            else
                messages.push_back(message);
            // A double click lists anew, as the chooser does.
            if (message == WM_COMMAND && LOWORD(wparam) == IDC_DIR_LIST &&
                HIWORD(static_cast<DWORD_PTR>(lparam)) == LBN_DBLCLK)
                fill(dialog, "b");
            if (message == WM_COMMAND && LOWORD(wparam) == IDC_DIR_CANCEL)
                EndDialog(dialog, 1);
            return TRUE;
        },
        [&] {
            ListBoxView* view = list_view(IDC_DIR_LIST);
            view->scrollToBottom();
            scrolled = view->verticalScrollBar()->value();
            const QModelIndex last = view->model()->index(299, 0);
            // The point is taken after scrolling, and the click and the double click share it, so
            // both land on the last row.
            const QPoint at = view->visualRect(last).center();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
            // The click before gave the list a selected line, so this key would be told to the
            // dialog if the list wanted keys.
            QTest::keyClick(view, Qt::Key_Delete);
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
            // Row 0 changes to "[b1000]" only with the new listing, so the scroll position read
            // next belongs to that one.
            when([view] { return rows(view).value(0) == "[b1000]"; },
                 [&, view] {
                     after_listing = view->verticalScrollBar()->value();
                     // Larger, the bar still tells the rows out of sight.
                     window_of(layer::top_dialog())->resize(500, 500);
                     QApplication::processEvents();
                     const int row = view->lines()->row_size().height();
                     // The bar counts in rows. A viewport of 400 pixels with rows of 20 shows 20
                     // of the 300, so the maximum should be 280.
                     bar_after_resize = {view->verticalScrollBar()->value(),
                                         view->verticalScrollBar()->maximum(),
                                         300 - view->viewport()->height() / row};
                     QTest::mouseClick(widget(IDC_DIR_CANCEL), Qt::LeftButton);
                 });
        });
    // Makes the next check mean something: the list really was scrolled down before the new
    // listing set it back to 0.
    EXPECT_GT(scrolled, 0);
    EXPECT_EQ(after_listing, 0);
    ASSERT_EQ(bar_after_resize.size(), 3u);
    EXPECT_EQ(bar_after_resize[0], 0);
    EXPECT_EQ(bar_after_resize[1], bar_after_resize[2]);
    for (UINT message : messages)
        EXPECT_NE(message, WM_VKEYTOITEM);
}

// The caret on a line that is not selected is a dotted frame, never the
// selected look.
TEST(QtListView, TheCurrentLineLooksSelectedOnlyWhenItIs) {
    int caret_highlight = -1, selected_highlight = -1;
    run_dialog("DIALOG_3", results_proc(), [&] {
        ListBoxView* view = list_view(IDC_RESULTS_LIST);
        // Paints one row through the view's own delegate into an image and counts the pixels in
        // the highlight colour, so the look is tested without grabbing the screen.
        const auto highlighted = [view](QStyle::State state) {
            QStyleOptionViewItem option;
            option.initFrom(view);
            option.rect = QRect(0, 0, 200, view->lines()->row_size().height());
            // Replaces the state that initFrom filled in, so whether the real view has the focus
            // or a selection does not affect the drawing.
            option.state = state | QStyle::State_Enabled | QStyle::State_Active;
            // A loud magenta, set for this drawing only, tells the selected background from the
            // text and the white fill.
            option.palette.setColor(QPalette::Highlight, QColor(255, 0, 255));
            QImage image(option.rect.size(), QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            view->itemDelegate()->paint(&painter, option, view->model()->index(1, 0));
            // Painting is ended before the pixels are read.
            painter.end();
            int count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    count += image.pixelColor(x, y) == QColor(255, 0, 255) ? 1 : 0;
            return count;
        };
        caret_highlight = highlighted(QStyle::State_HasFocus);
        selected_highlight = highlighted(QStyle::State_HasFocus | QStyle::State_Selected);
        QTest::mouseClick(widget(IDC_RESULTS_BACK), Qt::LeftButton);
    });
    EXPECT_EQ(caret_highlight, 0);
    // The image is 200 pixels wide and one row high, so 100 is far below a filled row and leaves
    // room for the text drawn over it.
    EXPECT_GT(selected_highlight, 100);
}

// Runs the two dialogs one after the other; the click on Back ends the first, so the second is on
// top when its list is looked up.
TEST(QtListView, ListsAreNamedAfterWhatTheyHoldAndTheChooserGrowsToo) {
    QString results_name, chooser_name;
    QSize chooser_minimum, chooser_first;
    QRect path_before, path_after;
    bool rows = false;
    run_dialog("DIALOG_3", results_proc(), [&] {
        results_name = list_view(IDC_RESULTS_LIST)->accessibleName();
        QTest::mouseClick(widget(IDC_RESULTS_BACK), Qt::LeftButton);
    });
    run_dialog(
        "DIALOG_2",
        [](HWND dialog, UINT message, WPARAM wparam, LPARAM) -> BOOL {
            // This chooser is left without lines: its name, its sizes and the fit of its rows do
            // not depend on any.
            if (message == WM_COMMAND && LOWORD(wparam) == IDC_DIR_CANCEL)
                EndDialog(dialog, 1);
            return TRUE;
        },
        [&] {
            QWidget* window = window_of(layer::top_dialog());
            chooser_name = list_view(IDC_DIR_LIST)->accessibleName();
            chooser_minimum = window->minimumSize();
            chooser_first = window->size();
            path_before = widget(IDC_DIR_PATH)->geometry();
            window->resize(chooser_first + QSize(120, 90));
            QApplication::processEvents();
            path_after = widget(IDC_DIR_PATH)->geometry();
            rows = whole_rows(list_view(IDC_DIR_LIST));
            QTest::mouseClick(widget(IDC_DIR_CANCEL), Qt::LeftButton);
        });
    EXPECT_EQ(results_name, "Results");
    EXPECT_EQ(chooser_name, "Subdirectories");
    EXPECT_EQ(chooser_minimum, chooser_first);
    // Only the right edge moves, by the full 120 pixels; the 90 added to the height leave the
    // line's place and height alone.
    EXPECT_EQ(path_after, path_before.adjusted(0, 0, 120, 0)); // the path line widens
    EXPECT_TRUE(rows);
}

} // namespace
