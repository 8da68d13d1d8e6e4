/*
 * Drives the Qt backend through dialogs built from the program's resource templates and compares
 * the widgets with the layer's model of them. A test gives run_dialog a dialog procedure and an
 * action; the action runs from the event loop once the window is exposed, works the widgets with
 * QTest and looks controls up by id in the top dialog. run_dialog returns after EndDialog, called
 * either by the procedure on a chosen command or by the action. The commands recorded on the way
 * are then compared as a whole, so their order and number count too. The text fitting, base unit,
 * cursor and icon tests open no dialog.
 */
#include "platform/qt/control_widgets.h"
#include "platform/qt/icons.h"
#include "platform/qt/qt_backend.h"
#include "platform/qt/test_support.h"
#include "resources/resource.h"
#include "resources/resources.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

using layer::Control;
using layer::Dialog;

// Records every command; ends the dialog on end_on.
TestProc recording_proc(std::vector<Command>* commands, int end_on) {
    // The vector is held by pointer and has to outlive the dialog. Tests that pass 0 as end_on
    // call EndDialog from their action.
    return [commands, end_on](HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) -> BOOL {
        if (message == WM_INITDIALOG)
            return TRUE;
        if (message != WM_COMMAND)
            return FALSE;
        // The control id is the low word of wparam, the notification code the high word of lparam.
        // Recording comes before the check for end_on, so the command that ends the dialog is in
        // the list as well.
        commands->push_back({LOWORD(wparam), HIWORD(static_cast<DWORD_PTR>(lparam))});
        if (LOWORD(wparam) == end_on)
            EndDialog(dialog, 1);
        return TRUE;
    };
}

Control* control(int id) {
    return layer::find_control(layer::top_dialog(), id);
}

// Gives null both for an id the top dialog lacks and for a control whose widget is of another
// class, so a test for null also checks the kind of widget.
template <class W> W* widget(int id) {
    Control* c = control(id);
    return c ? qobject_cast<W*>(widget_of(c)) : nullptr;
}

// The id is looked up at the moment of the click. With a nested dialog open it means a control of
// that one, not of its owner.
void click(int id) {
    QTest::mouseClick(widget_of(control(id)), Qt::LeftButton);
}

TEST(QtDialogs, LongLinesLoseTheirMiddleAndDirectoriesKeepTheirSlash) {
    const QFontMetrics metrics(QtBackend::dialog_font());
    const QString dir =
        QStringLiteral("/home/ann/projects/korvalin/build/real-window-screenshots/");
    const QString file = QStringLiteral("/home/ann/projects/korvalin/build/korvalin_tests.log");
    // Half the directory's width is also too little for the file path, so both have to be
    // shortened.
    const int narrow = metrics.horizontalAdvance(dir) / 2;
    // The first row has exactly the width it needs, so a text that just fits must stay whole. The
    // third leaves only the width of "/h…/", and the closing slash must survive even there.
    struct Case {
        QString text;
        int width;
        bool whole;
        QString last;
    } cases[] = {
        {dir, metrics.horizontalAdvance(dir), true, QStringLiteral("/")},
        {dir, narrow, false, QStringLiteral("s/")},
        {dir, metrics.horizontalAdvance(QStringLiteral("/h…/")), false, QStringLiteral("/")},
        {file, narrow, false, QStringLiteral("g")},
    };
    for (const Case& c : cases) {
        const QString shown = fit_to_line(c.text, metrics, c.width);
        EXPECT_EQ(shown == c.text, c.whole) << shown.toStdString();
        EXPECT_LE(metrics.horizontalAdvance(shown), std::max(c.width, 0)) << shown.toStdString();
        if (!c.last.isEmpty()) {
            EXPECT_TRUE(shown.endsWith(c.last)) << shown.toStdString();
        }
        // A shortened text has to show the ellipsis, U+2026, where its middle was. A single
        // character has no middle to lose and is exempt.
        if (!c.whole && c.text.size() > 1) {
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        }
    }
}

TEST(QtDialogs, CheckMarksFitTheirRows) {
    std::vector<Command> commands;
    run_dialog("DIALOG_1", recording_proc(&commands, 0), [] {
        // Counts on the ids from IDC_MAIN_NEW to IDC_MAIN_CRC being consecutive and in the order
        // of the rows.
        for (int id = IDC_MAIN_NEW; id <= IDC_MAIN_CRC; ++id) {
            auto* box = widget<QCheckBox>(id);
            // ASSERT leaves only this lambda and so skips the EndDialog below. The dialog is then
            // closed by the timer run_dialog's support sets, two seconds later.
            ASSERT_NE(box, nullptr) << id;
            EXPECT_LT(box->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, box),
                      box->height())
                << id;
            // Stacked boxes: each row ends where the next begins.
            if (id > IDC_MAIN_NEW) {
                // QRect::bottom is the last row inside the rectangle: a box at y 10 with height 20
                // has bottom 29, and the next must start at 30.
                EXPECT_EQ(widget<QCheckBox>(id - 1)->geometry().bottom() + 1, box->y()) << id;
            }
        }
        EndDialog(layer::handle_of(layer::top_dialog()), 1);
    });
}

TEST(QtDialogs, BaseUnitsComeFromDejaVuSans8) {
    // QFontInfo tells which font was really matched, where QFont would only repeat the family
    // asked for.
    EXPECT_EQ(QFontInfo(QtBackend::dialog_font()).family(), "DejaVu Sans");
    // 11,11 is what a machine without the font silently gives.
    EXPECT_EQ(test_backend().base_units().x, 7);
    // The pixel sizes expected in the other tests, such as 516 by 226 for the main window, rest on
    // units of 7 by 13.
    EXPECT_EQ(test_backend().base_units().y, 13);
}

TEST(QtDialogs, MainWindowShowsTheTemplateAtItsPlaces) {
    std::vector<Command> commands;
    run_dialog("DIALOG_1", recording_proc(&commands, 0), [] {
        Dialog* d = layer::top_dialog();
        QWidget* window = window_of(d);
        EXPECT_EQ(window->windowTitle(), "Korvalin");
        EXPECT_EQ(window->size(), QSize(516, 226));
        // Equal minimum and maximum sizes keep the user from resizing the window.
        EXPECT_EQ(window->minimumSize(), window->maximumSize());
        EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
        // QIcon has no comparison of its own, so the rendered pictures are compared.
        EXPECT_EQ(window->windowIcon().pixmap(32).toImage(), program_icon(1).pixmap(32).toImage());

        // Only direct children count; widgets that a control makes inside itself would upset the
        // number and the order.
        const auto children = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(children.size(), 25);
        // Both counts are asserted before the loop, which uses one index for the controls and the
        // children.
        ASSERT_EQ(d->controls.size(), 25u);
        const BaseUnits units{7, 13};
        for (size_t i = 0; i < d->controls.size(); ++i) {
            const Control& c = d->controls[i];
            const ControlTemplate& t = *c.source;
            QWidget* w = widget_of(&c);
            EXPECT_EQ(children[static_cast<qsizetype>(i)], w) << "template order, control " << i;
            EXPECT_EQ(w->geometry(),
                      QRect(dialog_x_to_pixels(t.x, units), dialog_y_to_pixels(t.y, units),
                            dialog_x_to_pixels(t.cx, units), dialog_y_to_pixels(t.cy, units)))
                << "control " << i << " " << t.text;
            EXPECT_TRUE(w->isVisible()) << i;
            // QAbstractButton covers push buttons, check boxes and radio buttons alike.
            if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                EXPECT_EQ(button->text().toStdString(), t.text) << i;
            }
            if (auto* label = qobject_cast<QLabel*>(w)) {
                EXPECT_EQ(label->text().toStdString(), t.text) << i;
            }
        }
        // Literal pixels pin down what the conversion functions yield; the loop above uses those
        // same functions to work out what it expects.
        EXPECT_EQ(widget_of(control(IDC_MAIN_RECORD))->geometry(), QRect(11, 99, 184, 88));
        EXPECT_NE(widget<QPushButton>(IDC_MAIN_RECORD), nullptr);
        EXPECT_NE(widget<QCheckBox>(IDC_MAIN_CRC), nullptr);
        // The mask takes away the vertical flags, so only the horizontal alignment is compared.
        EXPECT_EQ(widget<QLabel>(IDC_MAIN_STATUS)->alignment() & Qt::AlignHorizontal_Mask,
                  Qt::AlignHCenter);
        EXPECT_EQ(widget<QLabel>(IDC_MAIN_PATH)->alignment() & Qt::AlignHorizontal_Mask,
                  Qt::AlignLeft);
        // The one-line texts keep to their line.
        EXPECT_FALSE(widget<QLabel>(IDC_MAIN_PATH)->wordWrap());
        EXPECT_FALSE(widget<QLabel>(IDC_MAIN_STATUS)->wordWrap());
        // Qt turns autoDefault on for push buttons inside a QDialog and would then choose a button
        // for Enter by itself.
        EXPECT_FALSE(widget<QPushButton>(IDC_MAIN_EXIT)->autoDefault());
        EndDialog(layer::handle_of(d), 1);
    });
    // Building, filling and showing the dialog must not send any command; only the user's actions
    // do.
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(layer::top_dialog(), nullptr);
}

TEST(QtDialogs, ClicksKeysAndTheCloseBoxBecomeCommands) {
    std::vector<Command> commands;
    run_dialog("DIALOG_1", recording_proc(&commands, IDC_MAIN_EXIT), [] {
        click(IDC_MAIN_RECORD);
        auto* box = widget<QCheckBox>(IDC_MAIN_NEW);
        // Two clicks and a Space take the check from 0 to 1, back to 0 and to 1 again. Model and
        // widget are compared after each, since either could change without the other.
        click(IDC_MAIN_NEW);
        EXPECT_EQ(control(IDC_MAIN_NEW)->check, 1u);
        EXPECT_TRUE(box->isChecked());
        click(IDC_MAIN_NEW);
        EXPECT_EQ(control(IDC_MAIN_NEW)->check, 0u);
        EXPECT_FALSE(box->isChecked());
        QTest::keyClick(box, Qt::Key_Space);
        EXPECT_EQ(control(IDC_MAIN_NEW)->check, 1u);
        EXPECT_TRUE(box->isChecked());

        QTest::keyClick(box, Qt::Key_Escape);
        // The focus is put on a check box so that Enter finds no focused push button and becomes
        // IDOK.
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Return);
        // The close box only sends IDCANCEL. The procedure ends the dialog on IDC_MAIN_EXIT alone,
        // so the window has to be still visible afterwards.
        window_of(layer::top_dialog())->close();
        EXPECT_TRUE(window_of(layer::top_dialog())->isVisible());
        auto* choose = widget<QPushButton>(IDC_MAIN_CHOOSE);
        choose->setFocus();
        QTest::keyClick(choose, Qt::Key_Return);
        click(IDC_MAIN_EXIT);
    });
    // One entry for each action above, in order. BN_CLICKED is 0, so the rows written with 0 and
    // those with the name carry the same code.
    const std::vector<Command> expected = {
        {IDC_MAIN_RECORD, BN_CLICKED},
        {IDC_MAIN_NEW, BN_CLICKED},
        {IDC_MAIN_NEW, BN_CLICKED},
        {IDC_MAIN_NEW, BN_CLICKED},
        {IDCANCEL, 0},        // Esc
        {IDOK, 0},            // Enter with no default push button
        {IDCANCEL, 0},        // the close box
        {IDC_MAIN_CHOOSE, 0}, // Enter on a focused push button
        {IDC_MAIN_EXIT, BN_CLICKED},
    };
    EXPECT_EQ(commands, expected);
}

TEST(QtDialogs, RadioButtonsFollowTheModel) {
    std::vector<Command> commands;
    const TestProc record = recording_proc(&commands, IDC_OPTIONS_CANCEL);
    run_dialog(
        "DIALOG_4",
        [&](HWND d, UINT m, WPARAM w, LPARAM l) -> BOOL {
            // Sets the first choice while the dialog is being initialised. The expected commands
            // begin with the first click, so a choice made by the program must not report itself.
            if (m == WM_INITDIALOG)
                CheckRadioButton(d, IDC_OPTIONS_NO_SOUND, IDC_OPTIONS_ASTERISK,
                                 IDC_OPTIONS_TRIPLE_BEEP);
            return record(d, m, w, l);
        },
        [] {
            const int radios[] = {IDC_OPTIONS_NO_SOUND, IDC_OPTIONS_TRIPLE_BEEP,
                                  IDC_OPTIONS_ASTERISK};
            // Looks at all three buttons in both model and widget, so a button that stays checked
            // beside the new one is caught too.
            const auto expect_checked = [&](int checked_id) {
                for (int id : radios) {
                    EXPECT_EQ(control(id)->check, id == checked_id ? 1u : 0u) << id;
                    EXPECT_EQ(widget<QRadioButton>(id)->isChecked(), id == checked_id) << id;
                }
            };
            expect_checked(IDC_OPTIONS_TRIPLE_BEEP);
            click(IDC_OPTIONS_ASTERISK);
            expect_checked(IDC_OPTIONS_ASTERISK);
            // Clicking the button already checked changes nothing but still sends its command,
            // hence two IDC_OPTIONS_ASTERISK entries in a row.
            click(IDC_OPTIONS_ASTERISK);
            expect_checked(IDC_OPTIONS_ASTERISK);
            click(IDC_OPTIONS_NO_SOUND);
            expect_checked(IDC_OPTIONS_NO_SOUND);
            // Enter goes to the first default push button, "Save".
            auto* radio = widget<QRadioButton>(IDC_OPTIONS_NO_SOUND);
            // With the focus on a radio button, Enter cannot be taken for a press of a focused
            // push button.
            radio->setFocus();
            QTest::keyClick(radio, Qt::Key_Return);
            click(IDC_OPTIONS_CANCEL);
        });
    const std::vector<Command> expected = {{IDC_OPTIONS_ASTERISK, 0},
                                           {IDC_OPTIONS_ASTERISK, 0},
                                           {IDC_OPTIONS_NO_SOUND, 0},
                                           {IDC_OPTIONS_SAVE, 0},
                                           {IDC_OPTIONS_CANCEL, 0}};
    EXPECT_EQ(commands, expected);
}

TEST(QtDialogs, ListBoxSelectsAndReportsDoubleClicks) {
    std::vector<Command> commands;
    const TestProc record = recording_proc(&commands, IDC_DIR_CANCEL);
    run_dialog(
        "DIALOG_2",
        [&](HWND d, UINT m, WPARAM w, LPARAM l) -> BOOL {
            // The lines are added out of order; the rows read back below must be sorted.
            if (m == WM_INITDIALOG)
                for (const char* line : {"[zeta]", "[..]", "[Alpha]"})
                    SendDlgItemMessage(d, IDC_DIR_LIST, LB_ADDSTRING, 0,
                                       reinterpret_cast<LPARAM>(line));
            // The line is replaced before record stores the command, so once the double click is
            // in commands the list already has its new content.
            if (m == WM_COMMAND && LOWORD(w) == IDC_DIR_LIST &&
                HIWORD(static_cast<DWORD_PTR>(l)) == LBN_DBLCLK) {
                // As the results dialog marks a line: delete it, insert anew.
                const auto at =
                    static_cast<WPARAM>(SendDlgItemMessage(d, IDC_DIR_LIST, LB_GETCURSEL, 0, 0));
                // The position was read first, because deleting the selected line also clears the
                // selection. For the double click on row 2 the new line goes in at 2 again.
                SendDlgItemMessage(d, IDC_DIR_LIST, LB_DELETESTRING, at, 0);
                SendDlgItemMessage(d, IDC_DIR_LIST, LB_INSERTSTRING, at,
                                   reinterpret_cast<LPARAM>("marked"));
            }
            return record(d, m, w, l);
        },
        [&] {
            auto* list = widget<QListView>(IDC_DIR_LIST);
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(rows(list), QStringList({"[..]", "[Alpha]", "[zeta]"}));
            // The mouse events go to the viewport, whose coordinates visualRect, and so
            // row_centre, uses.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row_centre(list, 1));
            EXPECT_EQ(control(IDC_DIR_LIST)->selection, 1);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row_centre(list, 2));
            // Row 2 is already selected by the click before, so the double click adds an
            // LBN_DBLCLK but no third LBN_SELCHANGE.
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row_centre(list, 2));
            // Still 2 here, although handling the double click leaves -1: the command has not
            // reached the procedure yet.
            EXPECT_EQ(control(IDC_DIR_LIST)->selection, 2);
            // Polls until the third command, the double click, is recorded. The action itself
            // returns with the dialog open, so this must finish within the two seconds before the
            // support's timer closes it.
            when([&] { return commands.size() >= 3; },
                 [list] {
                     EXPECT_EQ(rows(list), QStringList({"[..]", "[Alpha]", "marked"}));
                     EXPECT_EQ(control(IDC_DIR_LIST)->selection, -1);
                     EXPECT_TRUE(list->selectionModel()->selectedIndexes().isEmpty());
                     click(IDC_DIR_CANCEL);
                 });
        });
    const std::vector<Command> expected = {{IDC_DIR_LIST, LBN_SELCHANGE},
                                           {IDC_DIR_LIST, LBN_SELCHANGE},
                                           {IDC_DIR_LIST, LBN_DBLCLK},
                                           {IDC_DIR_CANCEL, BN_CLICKED}};
    EXPECT_EQ(commands, expected);
}

// Counts the paint events of a widget.
class PaintCounter : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        // The base class returns false, so the widget still gets the event and paints.
        return QObject::eventFilter(watched, event);
    }
};

TEST(QtDialogs, StatusLineKeepsEveryTextButRepaintsSeldom) {
    std::vector<Command> commands;
    run_dialog("DIALOG_1", recording_proc(&commands, 0), [] {
        const HWND h = layer::handle_of(layer::top_dialog());
        auto* label = widget<QLabel>(IDC_MAIN_STATUS);
        PaintCounter counter;
        label->installEventFilter(&counter);
        constexpr int FILES = 2000;
        for (int i = 0; i < FILES; ++i) {
            SetDlgItemText(h, IDC_MAIN_STATUS, ("/tree/file" + std::to_string(i)).c_str());
            // The model has each text at once, even while the label lags behind.
            EXPECT_EQ(control(IDC_MAIN_STATUS)->text, "/tree/file" + std::to_string(i));
            // Gives the label a chance to paint after each text. Without it Qt would merge the
            // updates by itself and the count would prove nothing.
            QCoreApplication::processEvents();
        }
        const QString last = QStringLiteral("/tree/file%1").arg(FILES - 1);
        // The last text, "/tree/file1999", must reach the label even though no later change pushes
        // it there.
        EXPECT_TRUE(QTest::qWaitFor([&] { return label->text() == last; }, 2000));
        QTest::qWait(50);
        EXPECT_GE(counter.paints, 1);
        // Fewer than 100 paints for 2000 texts.
        EXPECT_LT(counter.paints, FILES / 20);
        // UpdateWindow shows the latest text at once.
        SetDlgItemText(h, IDC_MAIN_STATUS, "last");
        UpdateWindow(h);
        EXPECT_EQ(label->text(), "last");
        label->removeEventFilter(&counter);
        EndDialog(h, 1);
    });
}

TEST(QtDialogs, PushButtonCaptionsChangeAtOnce) {
    std::vector<Command> commands;
    run_dialog("DIALOG_1", recording_proc(&commands, 0), [] {
        const HWND h = layer::handle_of(layer::top_dialog());
        // The caption is read right after this with no events processed in between, so it must not
        // be delayed as the status text is.
        SendDlgItemMessage(h, IDC_MAIN_RECORD, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("CANCEL"));
        EXPECT_EQ(widget<QPushButton>(IDC_MAIN_RECORD)->text(), "CANCEL");
        EndDialog(h, 1);
    });
}

TEST(QtDialogs, OwnedDialogIsWindowModalAndTheOwnerComesBack) {
    std::vector<Command> outer, inner;
    run_dialog(
        "DIALOG_1",
        [&](HWND d, UINT m, WPARAM w, LPARAM l) -> BOOL {
            if (m == WM_COMMAND && LOWORD(w) == IDC_MAIN_OPTIONS) {
                // Runs a second dialog from inside the first one's procedure. run_dialog keeps one
                // current procedure and puts the outer one back on return, so until then messages
                // of either dialog go to the inner recorder.
                run_dialog(
                    "DIALOG_4", recording_proc(&inner, IDC_OPTIONS_CANCEL),
                    [d] {
                        QWidget* options = window_of(layer::top_dialog());
                        EXPECT_EQ(options->windowTitle(), "Options");
                        EXPECT_EQ(options->parentWidget(), window_of(layer::dialog_of(d)));
                        EXPECT_EQ(options->windowModality(), Qt::WindowModal);
                        EXPECT_EQ(options->size(), QSize(215, 180));
                        // The owner takes no clicks meanwhile.
                        QTest::mouseClick(
                            widget_of(layer::find_control(layer::dialog_of(d), IDC_MAIN_RECORD)),
                            Qt::LeftButton);
                        click(IDC_OPTIONS_CANCEL);
                    },
                    d);
                EXPECT_TRUE(window_of(layer::dialog_of(d))->isVisible());
                // The click is queued because the options command is still being handled and is
                // recorded only below. Clicking here directly could put the two commands in the
                // wrong order.
                QTimer::singleShot(0, qApp, [] { click(IDC_MAIN_EXIT); });
            }
            // A new recorder for each message does no harm, as the state is in outer.
            return recording_proc(&outer, IDC_MAIN_EXIT)(d, m, w, l);
        },
        [] { click(IDC_MAIN_OPTIONS); });
    // A click that got through to the owner's record button would appear as an extra entry here or
    // in outer.
    EXPECT_EQ(inner, (std::vector<Command>{{IDC_OPTIONS_CANCEL, 0}}));
    EXPECT_EQ(outer, (std::vector<Command>{{IDC_MAIN_OPTIONS, 0}, {IDC_MAIN_EXIT, 0}}));
}

TEST(QtDialogs, CursorShowsTheHourglass) {
    const HCURSOR before = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // No cursor was set before, so putting the old one back must remove the override, which
    // otherwise would stay for the whole application.
    SetCursor(before);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(QtIcons, SixIconsOfTheirOwn) {
    ASSERT_EQ(program_icons.icon_count, 6u);
    const int count = static_cast<int>(program_icons.icon_count);
    for (int n = 1; n <= count; ++n) {
        const QIcon icon = program_icon(n);
        ASSERT_FALSE(icon.isNull()) << n;
        // The 32 pixel size must come first. value(0) gives an invalid size for an empty list,
        // which fails the comparison instead of crashing.
        EXPECT_EQ(icon.availableSizes().value(0), QSize(32, 32)) << n;
        // Compares only with the icons before it, so each pair is checked once.
        for (int other = 1; other < n; ++other)
            EXPECT_NE(icon.pixmap(32).toImage(), program_icon(other).pixmap(32).toImage())
                << n << " " << other;
    }
    // Icons are numbered from 1; the numbers just outside the range, 0 and 7, give a null icon.
    EXPECT_TRUE(program_icon(0).isNull());
    EXPECT_TRUE(program_icon(count + 1).isNull());
}

// A desktop asks for the size it shows; each comes as drawn, none scaled
// from another, and the 32 pixels stay the window's own picture.
TEST(QtIcons, TheMainWindowsIconComesInTheDesktopsSizes) {
    const QIcon icon = program_icon(1);
    QList<QSize> sizes = icon.availableSizes();
    // Sorted because the icon's own order does not start with the smallest: 32 comes first.
    std::sort(sizes.begin(), sizes.end(),
              [](const QSize& a, const QSize& b) { return a.width() < b.width(); });
    EXPECT_EQ(sizes,
              (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}));
    for (const QSize& size : sizes) {
        const QImage image = icon.pixmap(size).toImage();
        EXPECT_EQ(image.size(), size);
        // The picture's corner is clear and its middle is not, in every size.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size.width();
        EXPECT_GT(qAlpha(image.pixel(size.width() / 2, size.height() / 2)), 0) << size.width();
    }
    // Icon number 1 is entry 0 of the table.
    EXPECT_EQ(icon.pixmap(32).toImage(),
              QIcon(QPixmap(program_icons.icons[0].xpm)).pixmap(32).toImage());
    // Both pictures get the same pixel format, so that a difference lies in the pixels. scaled
    // repeats pixels by default, here 8 by 8 for each one of the small picture.
    const QImage large = icon.pixmap(256).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage scaled =
        icon.pixmap(32).toImage().convertToFormat(QImage::Format_ARGB32).scaled(256, 256);
    EXPECT_NE(large, scaled) << "the large picture is the small one blown up";
}

} // namespace
