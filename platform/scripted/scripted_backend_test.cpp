// The scripted backend: what korvalin-drive does with a script that does not
// fit the program, and where a `wait` lands a press.
#include "common/message_pump.h"
#include "platform/scripted/scripted_backend.h"
#include "tests/drive_harness.h"

#include <gtest/gtest.h>

namespace {

using drive::joined;

class ScriptedDrive : public drive::DriveTest {};

TEST_F(ScriptedDrive, ScriptThatDoesNotFitEndsWithStatus2) {
    const struct {
        const char* script;
        const char* message; // on standard error
    } cases[] = {
        // An action of the wrong kind for what is open.
        {"answer IDOK\n", "script line 1 (answer IDOK): no message box or file dialog is open; "
                          "DIALOG_1 waits"},
        {"pick /x\n", "script line 1 (pick /x): no message box or file dialog is open"},
        {"press 109\npress 2\n", "script line 2 (press 2): a file dialog is open: filedlg "
                                 "\"Enter file to store information to\""},
        {"check 107 1\npress 109\npress 111\n",
         "script line 3 (press 111): a message box is open: msgbox \"Computing CRC's"},
        {"check 107 1\npress 109\nanswer IDOK\n", "that box has no such button"},
        // Esc answers only a box that takes it: the CRC question does not.
        {"check 107 1\npress 109\nescape\n",
         "script line 3 (escape): that box takes no Esc: msgbox \"Computing CRC's"},
        {"escape\n", "script line 1 (escape): no message box or file dialog is open"},
        {"press 109\nescape\n", "script line 2 (escape): a file dialog is open"},
        // A control the dialog does not have, or one that takes no such action.
        {"press 999\n", "script line 1 (press 999): DIALOG_1 has no control 999"},
        {"press 112\n", "script line 1 (press 112): that control cannot be pressed"},
        {"select 102 0\n", "that control is not a list box"},
        {"check 109 1\n", "that control is not a check box or radio button"},
        // Nothing left to answer what is open.
        {"", "the script ended while DIALOG_1 \"Korvalin\" waits for the user"},
        {"press 108\n", "the script ended while DIALOG_1"},
        {"press 109\n", "the script ended while the file dialog waits for the user"},
        {"check 107 1\npress 109\n", "the script ended while the message box \"Computing CRC's"},
        // Actions left when the program has ended.
        {"press 111\npress 108\n", "the program ended with 1 script action(s) left"},
        {"press 111\nwait 5\n", "the program ended with 1 script action(s) left"},
        // A script that does not parse.
        {"frob 1\n", "script line 1: unknown action: frob 1"},
        {"press\n", "script line 1: press needs a control id"},
        {"press 111 112\n", "press needs a control id"},
        {"wait 0\n", "wait needs a count of 1 or more"},
        {"check 102 2\n", "check takes 0 or 1"},
        {"answer IDMAYBE\n", "answer needs one of"},
        {"escape IDNO\n", "escape takes nothing more"},
        {"pick\n", "pick needs a path or cancel"},
    };
    for (const auto& c : cases) {
        const drive::Exit e = drive(c.script);
        EXPECT_EQ(e.status, 2) << c.script;
        EXPECT_EQ(e.err.rfind("korvalin-drive: ", 0), 0u) << c.script << e.err;
        EXPECT_NE(e.err.find(c.message), std::string::npos) << c.script << e.err;
    }
}

TEST_F(ScriptedDrive, TranscriptStopsAtTheFailedAction) {
    const drive::Exit e = drive("press 108\npress 999\n");
    EXPECT_EQ(e.status, 2);
    const std::vector<std::string> lines = drive::lines_of(e.out);
    ASSERT_FALSE(lines.empty()) << e.out;
    EXPECT_EQ(lines.back().rfind("help HELP_CONTENTS", 0), 0u) << e.out;
}

TEST_F(ScriptedDrive, ScriptThatFitsEndsWithTheProgramsStatus) {
    const drive::Exit e = drive("# comments and blank lines are passed over\n"
                                "\n"
                                "   press 108\r\n"
                                "check 107 1\n"
                                "press 111\n");
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(e.err, "");
    EXPECT_EQ(e.out, "open DIALOG_1 \"Korvalin\"\n"
                     "check DIALOG_1 102 1\n"
                     "check DIALOG_1 103 1\n"
                     "check DIALOG_1 104 1\n"
                     "check DIALOG_1 105 1\n"
                     "check DIALOG_1 106 1\n"
                     "check DIALOG_1 107 0\n"
                     "text DIALOG_1 112 \"/\"\n"
                     "> press 108\n"
                     "help HELP_CONTENTS\n"
                     "> check 107 1\n"
                     "check DIALOG_1 107 1\n"
                     "> press 111\n"
                     "end DIALOG_1 1\n");
}

// A dialog whose button 901 runs a loop of 20 pump steps, as a run does;
// button 902 notes the step at which its press arrives (0: outside the loop).
constexpr int LOOP = 901, NOTE = 902;
const ControlTemplate LOOP_CONTROLS[] = {
    {LOOP, WC_BUTTON, "loop", 0, 0, 10, 10, BS_PUSHBUTTON | WS_TABSTOP},
    {NOTE, WC_BUTTON, "note", 0, 0, 10, 10, BS_PUSHBUTTON | WS_TABSTOP},
};
const DialogTemplate LOOP_DIALOG = {
    "LOOP", "Loop", 0, 0, 10, 10, WS_POPUP, LOOP_CONTROLS, std::size(LOOP_CONTROLS)};
const DialogTemplate* const LOOP_DIALOGS[] = {&LOOP_DIALOG};
const ResourceTable LOOP_RESOURCES = {LOOP_DIALOGS, 1};

int current_step = 0;
std::vector<int> noted;

BOOL loop_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    if (message != WM_COMMAND)
        return message == WM_INITDIALOG;
    switch (LOWORD(wparam)) {
    case LOOP:
        for (current_step = 1; current_step <= 20; ++current_step)
            pump_one_message();
        current_step = 0;
        return TRUE;
    case NOTE:
        noted.push_back(current_step);
        return TRUE;
    case IDCANCEL:
        EndDialog(dialog, 1);
        return TRUE;
    }
    return FALSE;
}

void run_loop_dialog() {
    DialogBox(reinterpret_cast<HINSTANCE>(const_cast<ResourceTable*>(&LOOP_RESOURCES)), "LOOP",
              nullptr, loop_proc);
}

TEST_F(ScriptedDrive, WaitLandsThePressAtTheNthPumpStep) {
    const struct {
        const char* script;
        std::vector<int> noted;
    } cases[] = {
        {"press 901\nwait 1\npress 902\n", {1}},
        {"press 901\nwait 7\npress 902\n", {7}},
        {"press 901\nwait 20\npress 902\n", {20}},
        // Counted from when the wait is the next action: after the first press.
        {"press 901\nwait 3\npress 902\nwait 2\npress 902\n", {3, 5}},
        {"press 901\nwait 3\nwait 4\npress 902\n", {7}},
        // The loop ends first: the wait ends when the dialog waits again, and
        // the press arrives after the loop.
        {"press 901\nwait 50\npress 902\n", {0}},
        // No wait: a press arrives when the dialog waits.
        {"press 901\npress 902\n", {0}},
        // A wait before a press to a waiting dialog changes nothing.
        {"wait 3\npress 901\npress 902\n", {0}},
    };
    for (const auto& c : cases) {
        noted.clear();
        scripted::ScriptedBackend backend(
            scripted::parse_script(std::string(c.script) + "press 2\n"), nullptr);
        const std::string error = run_with(backend, run_loop_dialog);
        EXPECT_EQ(error, "") << c.script;
        EXPECT_EQ(backend.actions_left(), 0u) << c.script;
        EXPECT_EQ(noted, c.noted) << c.script << joined(backend.transcript());
    }
}

TEST_F(ScriptedDrive, OnlyADialogActionCanArriveDuringARun) {
    scripted::ScriptedBackend backend(scripted::parse_script("press 901\nwait 2\nanswer IDOK\n"),
                                      nullptr);
    const std::string error = run_with(backend, run_loop_dialog);
    EXPECT_EQ(error, "script line 3 (answer IDOK): only a dialog action can arrive during a run");
}

} // namespace

namespace {

TEST(TranscriptQuote, EscapesWhatWouldBreakTheLine) {
    EXPECT_EQ(scripted::quote("plain /path/ é"), "\"plain /path/ é\"");
    EXPECT_EQ(scripted::quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(scripted::quote("1\n2\t3\r"), "\"1\\n2\\t3\\r\"");
    EXPECT_EQ(scripted::quote(std::string("\x01\x1f\x7f", 3)), "\"\\x01\\x1F\\x7F\"");
}

// Every byte value at every place of texts longer than the quoting's steps,
// against the rule of the transcript taken one byte at a time.
TEST(TranscriptQuote, EveryByteAtEveryPlace) {
    const auto one_byte = [](unsigned char c) -> std::string {
        switch (c) {
        case '\\':
            return "\\\\";
        case '"':
            return "\\\"";
        case '\n':
            return "\\n";
        case '\t':
            return "\\t";
        case '\r':
            return "\\r";
        }
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            return hex;
        }
        return std::string(1, static_cast<char>(c));
    };
    for (size_t length : {1, 15, 16, 17, 40}) {
        for (size_t at = 0; at < length; ++at) {
            for (int c = 0; c < 256; ++c) {
                std::string text(length, 'a');
                text[at] = static_cast<char>(c);
                text[length - 1 - at] = static_cast<char>(0xC3); // a byte of UTF-8 beside it
                std::string want = "\"";
                for (unsigned char b : text)
                    want += one_byte(b);
                ASSERT_EQ(scripted::quote(text), want + "\"") << length << " " << at << " " << c;
            }
        }
    }
}

} // namespace
