/*
 * Shows DIALOG_1 through run_dialog and checks where its windows land and which clicks reach the
 * dialog procedure. In each test the first callback is that procedure and the second plays the
 * user. They leave what they saw in captured locals, which are compared after EndDialog has let
 * run_dialog return.
 */
#include "platform/qt/placement.h"
#include "platform/qt/test_support.h"
#include "platform/test_queries.h"
#include "resources/resource.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

QWidget* button(int id) {
    return widget_of(layer::find_control(layer::top_dialog(), id));
}

// Offscreen there is no window manager, as on a bare X server: the main
// window comes up in the middle of the screen, not in its corner, and so
// does a file dialog over it.
TEST(QtPlacement, WithoutAWindowManagerTheMainWindowAndItsPickerAreCentred) {
    ASSERT_FALSE(window_manager_places_windows());
    QPoint main_centre, picker_centre;
    run_dialog(
        "DIALOG_1",
        [&](HWND d, UINT m, WPARAM w, LPARAM) -> BOOL {
            if (m == WM_COMMAND && LOWORD(w) == IDC_MAIN_RECORD) {
                // Must be set up before GetOpenFileName, which holds this procedure until the
                // picker closes; the reject is what closes it.
                when(file_dialog_ready, [&] {
                    picker_centre = open_file_dialog()->frameGeometry().center();
                    open_file_dialog()->reject();
                });
                char name[80] = "1storage.use";
                OPENFILENAME ofn{};
                ofn.lStructSize = sizeof ofn;
                ofn.hwndOwner = d;
                ofn.lpstrFile = name;
                ofn.nMaxFile = sizeof name;
                ofn.lpstrTitle = "Enter file to store information to";
                GetOpenFileName(&ofn);
                EndDialog(d, 1);
            }
            return m == WM_INITDIALOG;
        },
        [&] {
            main_centre = window_of(layer::top_dialog())->geometry().center();
            QTest::mouseClick(button(IDC_MAIN_RECORD), Qt::LeftButton);
        });
    const QPoint screen_centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Integer halving costs up to one pixel on each axis: an area from 0 to 799 has its centre at
    // 399, a window 400 wide then starts at 199, and its own centre is 398. Both axes together
    // make 2.
    EXPECT_LE((main_centre - screen_centre).manhattanLength(), 2);
    EXPECT_LE((picker_centre - main_centre).manhattanLength(), 4);
}

// A disabled control is greyed and takes no click; enabled again, it does.
TEST(QtControls, EnableWindowGreysAButtonAndItsClicksAreLost) {
    std::vector<int> pressed;
    run_dialog(
        "DIALOG_1",
        [&](HWND d, UINT m, WPARAM w, LPARAM) -> BOOL {
            if (m == WM_COMMAND) {
                pressed.push_back(LOWORD(w));
                EndDialog(d, 1);
            }
            return m == WM_INITDIALOG;
        },
        [&] {
            const HWND d = layer::handle_of(layer::top_dialog());
            // EnableWindow answers whether the window was disabled before the call, so it is false
            // here and true at the second call below.
            EXPECT_FALSE(EnableWindow(GetDlgItem(d, IDC_MAIN_CHOOSE), FALSE));
            EXPECT_FALSE(button(IDC_MAIN_CHOOSE)->isEnabled());
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDC_MAIN_CHOOSE)));
            QTest::mouseClick(button(IDC_MAIN_CHOOSE), Qt::LeftButton);
            QCoreApplication::processEvents();
            EXPECT_TRUE(EnableWindow(GetDlgItem(d, IDC_MAIN_CHOOSE), TRUE));
            EXPECT_TRUE(button(IDC_MAIN_CHOOSE)->isEnabled());
            // This click ends the dialog; a click on the disabled button that had got through
            // would stand before it in pressed.
            QTest::mouseClick(button(IDC_MAIN_OPTIONS), Qt::LeftButton);
        });
    EXPECT_EQ(pressed, std::vector<int>{IDC_MAIN_OPTIONS});
}

} // namespace
