#include "platform/qt/test_support.h"
#include "resources/resource.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QTextDocument>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// The text a tooltip shows, its markup taken away.
QString shown_tooltip(const QWidget* w) {
    QTextDocument document;
    document.setHtml(w->toolTip());
    return w->toolTip().isEmpty() ? QString() : document.toPlainText();
}

// A start directory too long for its line loses its middle there, and the
// line's tooltip shows it whole, also a name that looks like markup; a path
// that fits has no tooltip.
TEST(QtPathLine, AShortenedStartDirectoryHasTheWholePathAsItsTooltip) {
    const std::string long_path =
        "/home/user/projects/<b>not bold</b>/a directory with a rather long name/"
        "and one more below it/";
    struct Case {
        const char* dialog;
        int line;
    } cases[] = {{"DIALOG_1", IDC_MAIN_PATH}, {"DIALOG_2", IDC_DIR_PATH}};
    for (const Case& c : cases) {
        run_dialog(
            c.dialog, [](HWND, UINT m, WPARAM, LPARAM) -> BOOL { return m == WM_INITDIALOG; },
            [&] {
                layer::Dialog* d = layer::top_dialog();
                const HWND h = layer::handle_of(d);
                auto* line = qobject_cast<QLabel*>(widget_of(layer::find_control(d, c.line)));
                ASSERT_NE(line, nullptr);
                SetDlgItemText(h, c.line, long_path.c_str());
                // The line is repainted at most about 30 times a second.
                ASSERT_TRUE(QTest::qWaitFor([&] { return !line->toolTip().isEmpty(); }));
                EXPECT_EQ(shown_tooltip(line).toStdString(), long_path) << c.dialog;
                EXPECT_FALSE(line->testAttribute(Qt::WA_TransparentForMouseEvents));
                SetDlgItemText(h, c.line, "/srv/");
                ASSERT_TRUE(QTest::qWaitFor([&] { return line->text() == "/srv/"; }));
                EXPECT_EQ(line->toolTip(), QString()) << c.dialog;
                EndDialog(h, 1);
            });
    }
}

// The white bar between the stage headings is the palette's base colour:
// white in a light palette, dark in a dark one.
TEST(QtWhiteBar, TakesThePalettesBaseColour) {
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::Base, QColor(0x20, 0x22, 0x24));
    for (const QPalette& palette : {light, dark}) {
        QApplication::setPalette(palette);
        QColor shown;
        run_dialog(
            "DIALOG_1", [](HWND, UINT m, WPARAM, LPARAM) -> BOOL { return m == WM_INITDIALOG; },
            [&] {
                layer::Dialog* d = layer::top_dialog();
                for (const layer::Control& c : d->controls)
                    if (c.kind == layer::ControlKind::WhiteRect)
                        shown = widget_of(&c)->grab().toImage().pixelColor(1, 1);
                EndDialog(layer::handle_of(d), 1);
            });
        EXPECT_EQ(shown, palette.color(QPalette::Base)) << shown.name().toStdString();
    }
    QApplication::setPalette(light);
}

} // namespace
