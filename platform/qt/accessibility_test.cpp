/*
 * Opens three of the program's dialogs one after another and asks Qt's accessibility layer for the
 * roles and names their windows and controls report. Each case goes through run_dialog, whose
 * callback looks the controls up in the top dialog, checks them and then ends the dialog so that
 * the next case can start.
 */
#include "platform/qt/accessibility.h"
#include "platform/qt/test_support.h"
#include "resources/resource.h"

#include <QAbstractButton>
#include <QAccessible>
#include <gtest/gtest.h>

namespace {

QAccessibleInterface* reader_of(QWidget* w) {
    return QAccessible::queryAccessibleInterface(w);
}

QWidget* control_widget(int id) {
    return widget_of(layer::find_control(layer::top_dialog(), id));
}

// What a screen reader hears: the windows are dialogs, the sound choices
// radio buttons, the help buttons "Help" while they still show "?" or "???".
TEST(QtAccessibility, DialogsRadioButtonsAndHelpButtonsAreReadAsWhatTheyAre) {
    struct Case {
        const char* dialog;
        int help;
        const char* help_text;
    } cases[] = {{"DIALOG_1", IDC_MAIN_HELP, "???"},
                 {"DIALOG_2", IDC_DIR_HELP, "?"},
                 {"DIALOG_4", IDC_OPTIONS_HELP, "?"}};
    for (const Case& c : cases) {
        // The procedure only answers WM_INITDIALOG, so what is read comes from the windows
        // themselves and not from the program's handling of messages.
        run_dialog(
            c.dialog, [](HWND, UINT m, WPARAM, LPARAM) -> BOOL { return m == WM_INITDIALOG; },
            [&] {
                layer::Dialog* d = layer::top_dialog();
                EXPECT_EQ(reader_of(window_of(d))->role(), QAccessible::Dialog) << c.dialog;
                QAccessibleInterface* help = reader_of(control_widget(c.help));
                EXPECT_EQ(help->role(), QAccessible::Button);
                EXPECT_EQ(help->text(QAccessible::Name), "Help") << c.dialog;
                EXPECT_EQ(qobject_cast<QAbstractButton*>(control_widget(c.help))->text(),
                          c.help_text);
                // The std::string makes this a comparison of characters, not of pointers.
                if (d->source->name == std::string("DIALOG_4")) {
                    for (int id :
                         {IDC_OPTIONS_NO_SOUND, IDC_OPTIONS_TRIPLE_BEEP, IDC_OPTIONS_ASTERISK})
                        EXPECT_EQ(reader_of(control_widget(id))->role(), QAccessible::RadioButton)
                            << id;
                    // The counterpart to the sound choices: a real check box must keep its role.
                    EXPECT_EQ(reader_of(control_widget(IDC_OPTIONS_RECURSION))->role(),
                              QAccessible::CheckBox);
                    // Text that is not made up of question marks is still read as it stands.
                    EXPECT_EQ(reader_of(control_widget(IDC_OPTIONS_SAVE))->text(QAccessible::Name),
                              "Save");
                }
                // The checks above are EXPECTs, so a failed one still reaches this call and the
                // dialog ends.
                EndDialog(layer::handle_of(d), 1);
            });
    }
}

} // namespace
