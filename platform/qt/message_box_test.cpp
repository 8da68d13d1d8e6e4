/*
 * Checks the message boxes by opening real ones through MessageBox and answering them from inside.
 * That call returns only when the box is answered, so a test first plants a script with
 * when(box_is_open, ...), then makes the call; the script looks at the box and presses a button.
 * What it sees goes into locals of the test, which are mostly checked after the call has returned.
 * Two tests open their box from a command of a running dialog, to check its place and what it
 * blocks. The last one tests the wrapping of long lines without any box.
 */
#include "platform/qt/box_fit.h"
#include "platform/qt/test_support.h"
#include "resources/resource.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Null when no modal widget is open or when the modal one is not a message box, so scripts use it
// only once box_is_open has held.
QMessageBox* open_box() {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

// Visibility is asked for as well, so a script does not start on a box that exists but is not yet
// shown.
bool box_is_open() {
    QMessageBox* box = open_box();
    return box && box->isVisible();
}

// Where a key typed now arrives: the box's focused button, or the box.
QWidget* key_target(QMessageBox* box) {
    // Asks for the focus widget within the box, not that of the application, so it does not depend
    // on the box being the active window.
    QWidget* focus = box->focusWidget();
    return focus ? focus : box;
}

TEST(QtMessageBox, ShowsTextCaptionIconAndButtons) {
    QString text, caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QList<QMessageBox::StandardButton> buttons;
    // Planted before the call to MessageBox, which blocks; a script planted after it would come
    // too late to answer.
    when(box_is_open, [&] {
        QMessageBox* box = open_box();
        text = box->text();
        caption = box->windowTitle();
        icon = box->icon();
        for (QAbstractButton* b : box->buttons())
            buttons << box->standardButton(b);
        // As plain text, "<anyway>" is shown as written and cannot be taken for a tag.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        // The style names no default, so the first button of the set is it. The script clicks the
        // other one, so IDNO can come only from the click.
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
        QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
    });
    EXPECT_EQ(MessageBox(nullptr, "Computing CRC's may take some time.\nProceed <anyway>???",
                         "WARNING:", MB_YESNO | MB_ICONINFORMATION),
              IDNO);
    EXPECT_EQ(text, "Computing CRC's may take some time.\nProceed <anyway>???");
    EXPECT_EQ(caption, "WARNING:");
    EXPECT_EQ(icon, QMessageBox::Information);
    // The order of buttons() is not what is tested. Sorted by their enum values, Yes comes before
    // No, as in the expected list.
    std::sort(buttons.begin(), buttons.end());
    EXPECT_EQ(buttons, (QList<QMessageBox::StandardButton>{QMessageBox::Yes, QMessageBox::No}));
}

TEST(QtMessageBox, EachButtonGivesItsAnswer) {
    using B = QMessageBox;
    // The rows press every button of the six sets, and the icon styles are spread over them, with
    // NoIcon expected where the style names none.
    struct Case {
        UINT style;
        B::StandardButton press;
        int answer;
        B::Icon icon;
    } cases[] = {
        {MB_OK, B::Ok, IDOK, B::NoIcon},
        {MB_OKCANCEL | MB_ICONQUESTION, B::Ok, IDOK, B::Question},
        {MB_OKCANCEL, B::Cancel, IDCANCEL, B::NoIcon},
        {MB_ABORTRETRYIGNORE | MB_ICONHAND, B::Abort, IDABORT, B::Critical},
        {MB_ABORTRETRYIGNORE, B::Retry, IDRETRY, B::NoIcon},
        {MB_ABORTRETRYIGNORE, B::Ignore, IDIGNORE, B::NoIcon},
        {MB_YESNOCANCEL, B::Yes, IDYES, B::NoIcon},
        {MB_YESNOCANCEL | MB_ICONEXCLAMATION, B::No, IDNO, B::Warning},
        {MB_YESNOCANCEL, B::Cancel, IDCANCEL, B::NoIcon},
        {MB_YESNO, B::Yes, IDYES, B::NoIcon},
        {MB_YESNO | MB_ICONASTERISK, B::No, IDNO, B::Information},
        {MB_RETRYCANCEL, B::Retry, IDRETRY, B::NoIcon},
        {MB_RETRYCANCEL, B::Cancel, IDCANCEL, B::NoIcon},
    };
    for (const Case& c : cases) {
        B::Icon icon = B::NoIcon;
        // The script refers to c and icon of this round, which is sound because it runs inside the
        // MessageBox call below.
        when(box_is_open, [&] {
            icon = open_box()->icon();
            ASSERT_NE(open_box()->button(c.press), nullptr);
            QTest::mouseClick(open_box()->button(c.press), Qt::LeftButton);
        });
        // The style is printed on failure, since the cases share this one line.
        EXPECT_EQ(MessageBox(nullptr, "text", "caption", c.style), c.answer) << c.style;
        EXPECT_EQ(icon, c.icon) << c.style;
    }
}

// Esc and the close box answer alike: Cancel, a single OK, or No where the
// box is marked so (the delete question); any other box stays open.
TEST(QtMessageBox, EscAndTheCloseBoxAnswerOnlyBoxesWithCancelASingleOkOrMarkedNo) {
    struct Case {
        UINT style;
        int answer; // 0: Esc does nothing, and the first button answers
    } cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL, IDCANCEL},
        {MB_YESNOCANCEL, IDCANCEL},
        {MB_RETRYCANCEL, IDCANCEL},
        {MB_YESNO, 0},
        {MB_YESNO | MB_ICONQUESTION, 0},
        {MB_ABORTRETRYIGNORE, 0},
        {MB_YESNO | MB_DEFBUTTON2 | MB_ESCAPENO, IDNO},
        {MB_YESNO | MB_ESCAPENO, IDNO},
    };
    // Both ways of closing go through the same cases with the same expected answers, which is how
    // the two are held to be alike.
    for (const bool by_close_box : {false, true}) {
        for (const Case& c : cases) {
            bool stayed_open = false;
            when(box_is_open, [&] {
                QMessageBox* box = open_box();
                if (by_close_box)
                    box->windowHandle()->close(); // the window system's close
                else
                    QTest::keyClick(key_target(box), Qt::Key_Escape);
                // Gives the box time to react, so that a box about to close is not counted as one
                // that stayed open.
                QTest::qWait(20);
                // Esc or the close box has answered already, and MessageBox returns that answer.
                if (!box_is_open())
                    return;
                stayed_open = true;
                // A box still open has to be answered or the call would never return. The button
                // pressed is the first of its set: the default one, or Yes where the second is the
                // default. So this way out cannot give the IDNO expected of the boxes marked with
                // MB_ESCAPENO.
                QTest::mouseClick(box->buttons().size() == 2 && c.style & MB_DEFBUTTON2
                                      ? box->button(QMessageBox::Yes)
                                      : box->defaultButton(),
                                  Qt::LeftButton);
            });
            const int answer = MessageBox(nullptr, "text", "caption", c.style);
            const std::string named =
                std::to_string(c.style) + (by_close_box ? " close box" : " Esc");
            if (c.answer) {
                EXPECT_FALSE(stayed_open) << named;
                EXPECT_EQ(answer, c.answer) << named;
            } else {
                EXPECT_TRUE(stayed_open) << named;
                // The cases without an answer are Yes/No and Abort/Retry/Ignore, whose first
                // buttons give IDYES and IDABORT.
                EXPECT_EQ(answer, (c.style & MB_TYPEMASK) == MB_YESNO ? IDYES : IDABORT) << named;
            }
        }
    }
}

TEST(QtMessageBox, OwnerlessBoxSitsOverTheMainWindowInTheDialogFont) {
    QPoint main_centre, box_centre;
    int point_size = 0;
    run_dialog(
        "DIALOG_1",
        [&](HWND d, UINT m, WPARAM w, LPARAM) -> BOOL {
            if (m == WM_COMMAND && LOWORD(w) == IDC_MAIN_RECORD) {
                QWidget* main = window_of(layer::dialog_of(d));
                main->move(400, 300);
                // Taken after the move, because the box is to sit over the place where the window
                // is now.
                main_centre = main->frameGeometry().center();
                when(box_is_open, [&] {
                    box_centre = open_box()->frameGeometry().center();
                    point_size = open_box()->font().pointSize();
                    // The box is placed over the main window without being its child, as the call
                    // named no owner.
                    EXPECT_EQ(open_box()->parentWidget(), nullptr);
                    QTest::mouseClick(open_box()->button(QMessageBox::Ok), Qt::LeftButton);
                });
                MessageBox(nullptr, "Datafile was not finished!", "ATTENTION!",
                           MB_OK | MB_ICONEXCLAMATION);
                // Reached once the box has been answered; it ends the dialog and with it
                // run_dialog.
                EndDialog(d, 1);
            }
            return m == WM_INITDIALOG;
        },
        [] {
            QTest::mouseClick(widget_of(layer::find_control(layer::top_dialog(), IDC_MAIN_RECORD)),
                              Qt::LeftButton);
        });
    EXPECT_EQ(point_size, QtBackend::dialog_font().pointSize());
    // The distance is |dx| + |dy|, so an offset of 2 and 2 passes and 3 and 2 does not. The few
    // pixels allow for halves lost in centring.
    EXPECT_LE((box_centre - main_centre).manhattanLength(), 4)
        << box_centre.x() << "," << box_centre.y() << " vs " << main_centre.x() << ","
        << main_centre.y();
}

TEST(QtMessageBox, OwnedBoxBlocksOnlyItsDialog) {
    std::vector<Command> commands;
    int answer = 0;
    run_dialog(
        "DIALOG_1",
        [&](HWND d, UINT m, WPARAM w, LPARAM) -> BOOL {
            if (m != WM_COMMAND)
                return m == WM_INITDIALOG;
            // Recorded before anything else is done, so the list holds the commands in the order
            // in which they reached the dialog.
            commands.push_back({LOWORD(w), 0});
            if (LOWORD(w) == IDC_MAIN_RECORD) {
                QWidget* owner = window_of(layer::dialog_of(d));
                when(box_is_open, [&, owner, d] {
                    EXPECT_EQ(open_box()->parentWidget(), owner);
                    EXPECT_EQ(open_box()->windowModality(), Qt::WindowModal);
                    // Clicks a button of the owner while the box is open. If the box blocks its
                    // owner, no command comes of it.
                    QTest::mouseClick(
                        widget_of(layer::find_control(layer::dialog_of(d), IDC_MAIN_COMPARE)),
                        Qt::LeftButton);
                    QTest::mouseClick(open_box()->button(QMessageBox::Yes), Qt::LeftButton);
                });
                answer = MessageBox(d, "File exists!\nOverwrite?", "Warning", MB_YESNO);
                // Queued, so the click comes after this handler has returned, with the box gone;
                // it shows that the dialog takes commands again, and it ends the run.
                QTimer::singleShot(0, qApp, [d] {
                    QTest::mouseClick(
                        widget_of(layer::find_control(layer::dialog_of(d), IDC_MAIN_EXIT)),
                        Qt::LeftButton);
                });
            }
            if (LOWORD(w) == IDC_MAIN_EXIT)
                EndDialog(d, 1);
            return TRUE;
        },
        [] {
            QTest::mouseClick(widget_of(layer::find_control(layer::top_dialog(), IDC_MAIN_RECORD)),
                              Qt::LeftButton);
        });
    EXPECT_EQ(answer, IDYES);
    // Compare is missing because its click fell on a blocked window, and Exit is there because the
    // block ended with the box.
    EXPECT_EQ(commands, (std::vector<Command>{{IDC_MAIN_RECORD, 0}, {IDC_MAIN_EXIT, 0}}));
}

// The delete question: No is its default, so Enter keeps the file; the
// caption has room in the title bar; a path wider than the screen is
// wrapped at "/" and the box stays on the screen.
TEST(QtMessageBox, DeleteQuestionDefaultsToNoFitsItsCaptionAndWrapsALongPath) {
    QString long_path = QStringLiteral("/srv");
    // Grown by measured width and not by a number of parts, so the path passes 3000 pixels in
    // whatever dialog font is in use.
    while (QFontMetrics(QtBackend::dialog_font()).horizontalAdvance(long_path) < 3000)
        long_path += QStringLiteral("/directory-of-a-deep-tree");
    long_path += QStringLiteral("/file.txt");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        QString text;
        bool wrapped;
    } cases[] = {{QStringLiteral("/a.txt"), false}, {long_path, true}};
    for (const Case& c : cases) {
        QString text;
        int width = 0, answer_of_enter = 0;
        when(box_is_open, [&] {
            QMessageBox* box = open_box();
            text = box->text();
            width = box->frameGeometry().width();
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
            // Enter goes to the focused button or the box, and the answer IDNO below shows that it
            // pressed the default.
            QTest::keyClick(key_target(box), Qt::Key_Return);
        });
        const QByteArray bytes = c.text.toUtf8();
        answer_of_enter =
            MessageBox(nullptr, bytes.constData(), "Delete this file?", MB_YESNO | MB_DEFBUTTON2);
        EXPECT_EQ(answer_of_enter, IDNO);
        // Matters for "/a.txt", whose text alone needs less room than the caption.
        EXPECT_GE(width, caption_frame_width(QStringLiteral("Delete this file?")));
        EXPECT_LE(width, screen.width());
        QString joined = text;
        joined.remove(QLatin1Char('\n'));
        EXPECT_EQ(joined, c.text) << "only line breaks are added";
        EXPECT_EQ(text.contains(QLatin1Char('\n')), c.wrapped);
        const QStringList lines = text.split(QLatin1Char('\n'));
        // The last line is left out, as it ends with the file's name and not with a slash. A text
        // that was not wrapped has one line, so nothing is checked.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            EXPECT_TRUE(lines[i].endsWith(QLatin1Char('/'))) << lines[i].toStdString();
    }
}

// A box given no caption is named after the program, as its window is.
TEST(QtMessageBox, EmptyCaptionShowsTheProgramsName) {
    QString caption;
    when(box_is_open, [&] {
        caption = open_box()->windowTitle();
        QTest::mouseClick(open_box()->button(QMessageBox::Ok), Qt::LeftButton);
    });
    MessageBox(nullptr, "No changes!", "", MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(caption, "Korvalin");
}

// Case two traced: the width is twice that of "/abcdef". "/abcdef/" fits, "/abcdef/abcdef/" is one
// slash too wide, so the break comes after the second slash, and the remaining "abcdef/abcdef"
// fits. In case three "abcdef/abcdef/" fills the width exactly and still counts as fitting, which
// leaves "ab" for a line of its own.
TEST(QtBoxFit, WrapsOnlyLinesWiderThanTheWidthAfterTheirLastFittingSlash) {
    const QFontMetrics metrics(QtBackend::dialog_font());
    // The widths are measured in the dialog font, so the cases break at the same letters whatever
    // font that is.
    const int slash_dir = metrics.horizontalAdvance(QStringLiteral("/abcdef"));
    const struct {
        QString text;
        int width;
        QString wrapped;
    } cases[] = {
        {"/abcdef/abcdef", 1000, "/abcdef/abcdef"},
        {"/abcdef/abcdef/abcdef", slash_dir * 2, "/abcdef/\nabcdef/abcdef"},
        {"short\n/abcdef/abcdef/abcdef/ab", slash_dir * 2, "short\n/abcdef/\nabcdef/abcdef/\nab"},
        // No "/" to wrap at: the line is cut where it fills the width.
        {"abcdefabcdefabcdef", metrics.horizontalAdvance(QStringLiteral("abcdefabc")),
         "abcdefabc\ndefabcdef"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrap_at_slashes(c.text, metrics, c.width), c.wrapped) << c.text.toStdString();
}

} // namespace
