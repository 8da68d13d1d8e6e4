/*
 * Asks for help through WinHelp, and through the backend's show_help where the test needs its own
 * path, then reads the key, title and text back from the viewer. The button tests send real mouse
 * clicks, so they also cover the signal connections. The last test does this from inside two
 * nested modal dialogs.
 */
#include "platform/qt/help_viewer.h"
#include "platform/qt/test_support.h"
#include "resources/resource.h"

#include <QPushButton>
#include <QtTest/QTest>
#include <fstream>
#include <gtest/gtest.h>

namespace {

HelpViewer* viewer() {
    return test_backend().help_viewer();
}

// Finds a button by its label, as the viewer has no accessor for it. A changed label gives null,
// which the callers do not expect.
QPushButton* viewer_button(const char* text) {
    for (QPushButton* b : viewer()->findChildren<QPushButton*>())
        if (b->text() == QLatin1String(text))
            return b;
    return nullptr;
}

// The key travels as an address in the integer argument; a null key becomes 0, as HELP_CONTENTS is
// asked here.
void ask_help(HWND window, UINT command, const char* key) {
    WinHelp(window, "KORVALIN.HLP", command, reinterpret_cast<DWORD_PTR>(key));
}

TEST(QtHelpViewer, OpensOnTheContentsAndOnEachKey) {
    struct Case {
        UINT command;
        const char* key;
        const char* topic;
        const char* title_part;
    } cases[] = {
        {HELP_CONTENTS, nullptr, "contents", "Contents"},
        {HELP_KEY, "directory", "directory", "Choosing the directory"},
        {HELP_KEY, "options", "options", "The options dialog"},
        {HELP_KEY, "Results", "Results", "The results dialog"},
    };
    // The key is compared with the one the shown topic carries, so a fallback to the contents
    // would fail the three HELP_KEY cases.
    for (const Case& c : cases) {
        ask_help(nullptr, c.command, c.key);
        ASSERT_NE(viewer(), nullptr);
        EXPECT_TRUE(viewer()->isVisible()) << c.topic;
        EXPECT_EQ(viewer()->current_key(), c.topic);
        EXPECT_TRUE(viewer()->shown_text().contains(QLatin1String(c.title_part))) << c.topic;
        EXPECT_TRUE(viewer()->windowTitle().contains(QLatin1String(c.title_part))) << c.topic;
    }
}

TEST(QtHelpViewer, TitleNamesTheProgramOnceAndEscClosesTheWindow) {
    ask_help(nullptr, HELP_CONTENTS, nullptr);
    // The whole title is compared: a search for a part would miss a program name that appears
    // twice.
    EXPECT_EQ(viewer()->windowTitle(), QStringLiteral("Korvalin Help: Contents"));
    ask_help(nullptr, HELP_KEY, "options");
    EXPECT_EQ(viewer()->windowTitle(), QStringLiteral("Korvalin Help: The options dialog"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer()));
    // The key goes to the focused child if there is one, so this also covers Esc travelling up
    // from the text browser to HelpViewer::keyPressEvent.
    QTest::keyClick(viewer()->focusWidget() ? viewer()->focusWidget() : viewer(), Qt::Key_Escape);
    EXPECT_FALSE(viewer()->isVisible());
    // Asked again, it comes back.
    ask_help(nullptr, HELP_KEY, "Results");
    EXPECT_TRUE(viewer()->isVisible());
}

TEST(QtHelpViewer, LinksReadAsTheirSentence) {
    ask_help(nullptr, HELP_KEY, "record");
    EXPECT_TRUE(viewer()->shown_text().contains("when the options dialog says so"))
        << viewer()->shown_text().toStdString();
    // The topic's title is "The options dialog"; put unchanged into a sentence after "the", it
    // would give "the The options dialog".
    EXPECT_FALSE(viewer()->shown_text().contains("the The "));
}

TEST(QtHelpViewer, UnknownKeyShowsTheContentsWithANote) {
    ask_help(nullptr, HELP_KEY, "nonsense");
    // The fallback counts as a topic on show, so the key is that of the contents and not empty as
    // for a message.
    EXPECT_EQ(viewer()->current_key(), "contents");
    EXPECT_TRUE(viewer()->shown_text().contains("There is no help topic \"nonsense\""));
}

TEST(QtHelpViewer, MissingFileIsToldByTheViewer) {
    // A topic is shown first so that the checks below prove that its key is dropped and its
    // Contents button disabled.
    ask_help(nullptr, HELP_CONTENTS, nullptr);
    // An empty path stands for a help file that was not found.
    test_backend().show_help(nullptr, "", HELP_KEY, "options");
    EXPECT_TRUE(viewer()->isVisible());
    EXPECT_EQ(viewer()->current_key(), "");
    EXPECT_TRUE(viewer()->shown_text().contains("The help file KORVALIN.HLP was not found"));
    EXPECT_FALSE(viewer_button("Contents")->isEnabled());
    // A name that is found nowhere ends the same way.
    WinHelp(nullptr, "NO-SUCH.HLP", HELP_CONTENTS, 0);
    EXPECT_TRUE(viewer()->shown_text().contains("was not found"));
}

TEST(QtHelpViewer, GarbledFileIsToldByTheViewer) {
    const std::string path = test_folder() + "/garbled.hlp";
    std::ofstream(path) << "MZ\x90\x03 this is no help text\n";
    test_backend().show_help(nullptr, path, HELP_CONTENTS, "");
    EXPECT_EQ(viewer()->current_key(), "");
    EXPECT_TRUE(viewer()->shown_text().contains("cannot be shown"));
    // The position comes from the error text of read_help_file, which the viewer must pass on to
    // the reader.
    EXPECT_TRUE(viewer()->shown_text().contains("line 1"));
}

TEST(QtHelpViewer, ContentsAndBackButtonsWalkTheTopics) {
    // Opening on "options" leaves the history empty. Contents then pushes "options", which enables
    // Back, and Back takes it out again without recording "contents", so the button ends disabled.
    ask_help(nullptr, HELP_KEY, "options");
    EXPECT_FALSE(viewer_button("Back")->isEnabled());
    QTest::mouseClick(viewer_button("Contents"), Qt::LeftButton);
    EXPECT_EQ(viewer()->current_key(), "contents");
    ASSERT_TRUE(viewer_button("Back")->isEnabled());
    QTest::mouseClick(viewer_button("Back"), Qt::LeftButton);
    EXPECT_EQ(viewer()->current_key(), "options");
    EXPECT_FALSE(viewer_button("Back")->isEnabled());
}

// The main dialog opens the options dialog, whose Help button brings up the viewer. While both
// dialogs are still running, a click on the viewer's Contents button has to work; then Cancel ends
// the inner dialog and the main one ends itself.
TEST(QtHelpViewer, StaysUsableWhileAModalDialogIsOpen) {
    std::vector<Command> commands;
    bool usable = false;
    run_dialog(
        "DIALOG_1",
        [&](HWND main, UINT m, WPARAM w, LPARAM) -> BOOL {
            if (m != WM_COMMAND)
                return m == WM_INITDIALOG;
            // Records what reaches the main dialog; the comparison at the end proves that the
            // clicks in the options dialog and the viewer sent it no command.
            commands.push_back({LOWORD(w), 0});
            if (LOWORD(w) == IDC_MAIN_OPTIONS) {
                run_dialog(
                    "DIALOG_4",
                    [](HWND options, UINT m2, WPARAM w2, LPARAM) -> BOOL {
                        if (m2 == WM_COMMAND && LOWORD(w2) == IDC_OPTIONS_HELP)
                            ask_help(options, HELP_KEY, "options");
                        if (m2 == WM_COMMAND && LOWORD(w2) == IDC_OPTIONS_CANCEL)
                            EndDialog(options, 1);
                        return m2 == WM_INITDIALOG;
                    },
                    [&] {
                        QTest::mouseClick(
                            widget_of(layer::find_control(layer::top_dialog(), IDC_OPTIONS_HELP)),
                            Qt::LeftButton);
                        // Clicks on Contents once the viewer shows "options"; the null check
                        // covers the time before a viewer exists.
                        when([] { return viewer() && viewer()->current_key() == "options"; },
                             [&] {
                                 QTest::mouseClick(viewer_button("Contents"), Qt::LeftButton);
                                 // The result is stored, not asserted, so that Cancel is clicked
                                 // in either case and the modal loop can end.
                                 usable = viewer()->current_key() == "contents";
                                 QTest::mouseClick(widget_of(layer::find_control(
                                                       layer::top_dialog(), IDC_OPTIONS_CANCEL)),
                                                   Qt::LeftButton);
                             });
                    },
                    main);
                // The viewer outlives the dialog that asked for it.
                EXPECT_TRUE(viewer()->isVisible());
                EndDialog(main, 1);
            }
            return TRUE;
        },
        [] {
            QTest::mouseClick(widget_of(layer::find_control(layer::top_dialog(), IDC_MAIN_OPTIONS)),
                              Qt::LeftButton);
        });
    // It starts as false, so the test also fails if the step inside the options dialog did not
    // run.
    EXPECT_TRUE(usable);
    EXPECT_EQ(commands, (std::vector<Command>{{IDC_MAIN_OPTIONS, 0}}));
}

} // namespace
