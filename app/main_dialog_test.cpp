// The main window's commands in each run state: the gate.
//
// A run's state is set directly here: the test's DIALOG_1 is the real one plus
// a few test buttons, and its procedure handles those and passes everything
// else to main_dialog_proc.
#include "common/globals.h"
#include "common/run_control.h"
#include "dialogs/dialog_procs.h"
#include "record/file_checksum.h"
#include "resources/resource.h"
#include "resources/resources.h"
#include "tests/drive_harness.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using drive::joined;

constexpr int SET_RECORDING = 901; // RunState 1, a recording on the stack
constexpr int SET_COMPARING = 902; // RunState 2, a comparison on the stack
constexpr int SET_UNWINDING = 903; // a cancelled recording still on the stack
constexpr int END_RUN = 909;       // the run's handler returns
constexpr int REPORT = 910;        // shows the state in STATE_LINE
constexpr int STATE_LINE = 990;

std::vector<ControlTemplate> gate_controls() {
    std::vector<ControlTemplate> c(DIALOG_1.controls, DIALOG_1.controls + DIALOG_1.control_count);
    const DWORD push = BS_PUSHBUTTON | WS_TABSTOP;
    c.push_back({SET_RECORDING, WC_BUTTON, "recording", 0, 0, 10, 10, push});
    c.push_back({SET_COMPARING, WC_BUTTON, "comparing", 0, 0, 10, 10, push});
    c.push_back({SET_UNWINDING, WC_BUTTON, "unwinding", 0, 0, 10, 10, push});
    c.push_back({END_RUN, WC_BUTTON, "end run", 0, 0, 10, 10, push});
    c.push_back({REPORT, WC_BUTTON, "report", 0, 0, 10, 10, push});
    c.push_back({STATE_LINE, WC_BORSTATIC, "", 0, 0, 10, 8, SS_LEFT});
    return c;
}

const std::vector<ControlTemplate> GATE_CONTROLS = gate_controls();
const DialogTemplate GATE_DIALOG_1 = {"DIALOG_1",     DIALOG_1.caption,     DIALOG_1.x,
                                      DIALOG_1.y,     DIALOG_1.cx,          DIALOG_1.cy,
                                      DIALOG_1.style, GATE_CONTROLS.data(), GATE_CONTROLS.size()};
const DialogTemplate* const GATE_DIALOGS[] = {&GATE_DIALOG_1, &DIALOG_2, &DIALOG_3, &DIALOG_4};
const ResourceTable GATE_RESOURCES = {GATE_DIALOGS, 4};

HINSTANCE gate_instance() {
    return reinterpret_cast<HINSTANCE>(const_cast<ResourceTable*>(&GATE_RESOURCES));
}

// The gate is tried on its own: every button takes presses again, as if the
// run had disabled none.
void enable_every_button(HWND dialog) {
    for (int id :
         {IDC_MAIN_CHOOSE, IDC_MAIN_OPTIONS, IDC_MAIN_EXIT, IDC_MAIN_RECORD, IDC_MAIN_COMPARE})
        EnableWindow(GetDlgItem(dialog, id), TRUE);
}

BOOL gate_test_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COMMAND) {
        switch (LOWORD(wparam)) {
        case SET_RECORDING:
            start_run(RUN_RECORDING, IDC_MAIN_RECORD);
            enable_every_button(dialog);
            return TRUE;
        case SET_COMPARING:
            start_run(RUN_COMPARING, IDC_MAIN_COMPARE);
            enable_every_button(dialog);
            return TRUE;
        case SET_UNWINDING:
            start_run(RUN_RECORDING, IDC_MAIN_RECORD);
            enable_every_button(dialog);
            RunState = RUN_IDLE;
            return TRUE;
        case END_RUN:
            finish_run();
            leave_run();
            return TRUE;
        case REPORT: {
            const std::string state =
                "RunState " + std::to_string(RunState) + (run_unwinding() ? " unwinding" : "");
            SetDlgItemText(dialog, STATE_LINE, state.c_str());
            return TRUE;
        }
        }
    }
    return main_dialog_proc(dialog, message, wparam, lparam);
}

// A user who leaves every other dialog at once: each dialog but the main
// window is closed (Esc) and each file dialog cancelled as soon as it waits.
// What the gate lets through is then seen whatever those dialogs do.
class HastyUser : public scripted::ScriptedBackend {
  public:
    using ScriptedBackend::ScriptedBackend;

    void wait_for_input(layer::Dialog* top) override {
        if (top->source == &GATE_DIALOG_1)
            return ScriptedBackend::wait_for_input(top);
        emit(std::string("> press 2 (to ") + top->source->name + ")");
        layer::user_closed(top);
    }
    bool open_file_name(const OPENFILENAME* ofn, std::string*) override {
        emit("filedlg " + scripted::quote(ofn->lpstrTitle ? ofn->lpstrTitle : "") + " -> cancel");
        return false;
    }
};

enum class State { Idle, Recording, Comparing, Unwinding };
enum class Effect { Closes, Chooser, Options, Help, AsksForFile, Cancels, Ignored };

struct GateCase {
    State state;
    int command;
    Effect effect;
};

const char* const STATE_SET_BY[] = {"", "press 901\n", "press 902\n", "press 903\n"};
const char* const STATE_REPORT[] = {"RunState 0", "RunState 1", "RunState 2",
                                    "RunState 0 unwinding"};

std::string describe(const GateCase& c) {
    static const char* const states[] = {"idle", "recording", "comparing", "unwinding"};
    return std::string(states[static_cast<int>(c.state)]) + ", command " +
           std::to_string(c.command);
}

class MainWindowGate : public drive::DriveTest {
  protected:
    // Sets the state, gives the command, reports the state, ends the run
    // and closes the window. Checks what the command did.
    void check(const GateCase& c) {
        const bool closes = c.effect == Effect::Closes;
        std::string script = STATE_SET_BY[static_cast<int>(c.state)];
        script += "press " + std::to_string(c.command) + "\n";
        if (!closes)
            script += "press 910\npress 909\npress 111\n";
        instance_handle = gate_instance();
        HastyUser user(scripted::parse_script(script), nullptr);
        const std::string error =
            run_with(user, [] { DialogBox(gate_instance(), "DIALOG_1", nullptr, gate_test_proc); });
        const std::vector<std::string>& t = user.transcript();
        const std::string context = describe(c) + "\n" + joined(t) + error;
        ASSERT_EQ(error, "") << context;
        EXPECT_EQ(user.actions_left(), 0u) << context;

        // What the command did: the lines between its press and the report.
        const auto pressed = std::find(t.begin(), t.end(), "> press " + std::to_string(c.command));
        ASSERT_NE(pressed, t.end()) << context;
        const auto reported = std::find(pressed, t.end(), "> press 910");
        const std::vector<std::string> did(pressed + 1, reported);
        const auto did_starts = [&](const std::string& head) {
            return !did.empty() && did.front().rfind(head, 0) == 0;
        };
        const auto did_any = [&](const std::string& head) {
            return std::any_of(did.begin(), did.end(),
                               [&](const std::string& l) { return l.rfind(head, 0) == 0; });
        };
        switch (c.effect) {
        case Effect::Closes:
            EXPECT_EQ(did, std::vector<std::string>{"end DIALOG_1 1"}) << context;
            return;
        case Effect::Chooser:
            EXPECT_TRUE(did_starts("open DIALOG_2 ")) << context;
            EXPECT_TRUE(did_any("end DIALOG_2 ")) << context;
            break;
        case Effect::Options:
            EXPECT_TRUE(did_starts("open DIALOG_4 ")) << context;
            EXPECT_TRUE(did_any("end DIALOG_4 ")) << context;
            break;
        case Effect::Help:
            ASSERT_EQ(did.size(), 1u) << context;
            EXPECT_TRUE(did_starts("help HELP_CONTENTS")) << context;
            break;
        case Effect::AsksForFile:
            EXPECT_TRUE(did_any("filedlg ")) << context;
            EXPECT_FALSE(did_any("open ")) << context;
            break;
        case Effect::Cancels: // the button shows at once that the press was taken
            EXPECT_EQ(did, std::vector<std::string>{"enable DIALOG_1 " + std::to_string(c.command) +
                                                    " 0"})
                << context;
            break;
        case Effect::Ignored:
            EXPECT_EQ(did, std::vector<std::string>{}) << context;
            break;
        }
        ASSERT_NE(reported + 1, t.end()) << context;
        const char* const after =
            c.effect == Effect::Cancels       ? STATE_REPORT[static_cast<int>(State::Unwinding)]
            : c.effect == Effect::AsksForFile ? STATE_REPORT[static_cast<int>(State::Idle)]
                                              : STATE_REPORT[static_cast<int>(c.state)];
        EXPECT_EQ(*(reported + 1), std::string("text DIALOG_1 990 \"") + after + "\"") << context;
    }
};

TEST_F(MainWindowGate, WhenIdle) {
    const GateCase cases[] = {
        {State::Idle, IDCANCEL, Effect::Closes},
        {State::Idle, IDC_MAIN_CHOOSE, Effect::Chooser},
        {State::Idle, IDC_MAIN_HELP, Effect::Help},
        {State::Idle, IDC_MAIN_RECORD, Effect::AsksForFile},
        {State::Idle, IDC_MAIN_EXIT, Effect::Closes},
        {State::Idle, IDC_MAIN_OPTIONS, Effect::Options},
    };
    for (const GateCase& c : cases)
        check(c);
}

TEST_F(MainWindowGate, WhileRecording) {
    const GateCase cases[] = {
        {State::Recording, IDCANCEL, Effect::Ignored},
        {State::Recording, IDC_MAIN_CHOOSE, Effect::Ignored},
        {State::Recording, IDC_MAIN_HELP, Effect::Help},
        {State::Recording, IDC_MAIN_RECORD, Effect::Cancels},
        {State::Recording, IDC_MAIN_COMPARE, Effect::Ignored},
        {State::Recording, IDC_MAIN_EXIT, Effect::Ignored},
        {State::Recording, IDC_MAIN_OPTIONS, Effect::Ignored},
    };
    for (const GateCase& c : cases)
        check(c);
}

TEST_F(MainWindowGate, WhileComparing) {
    const GateCase cases[] = {
        {State::Comparing, IDCANCEL, Effect::Ignored},
        {State::Comparing, IDC_MAIN_CHOOSE, Effect::Ignored},
        {State::Comparing, IDC_MAIN_HELP, Effect::Help},
        {State::Comparing, IDC_MAIN_RECORD, Effect::Ignored},
        {State::Comparing, IDC_MAIN_EXIT, Effect::Ignored},
        {State::Comparing, IDC_MAIN_OPTIONS, Effect::Ignored},
    };
    for (const GateCase& c : cases)
        check(c);
}

// RunState reads 0, but a cancelled run is still on the stack: no press may
// begin another run, bring up a dialog or end the program.
TEST_F(MainWindowGate, WhileACancelledRunUnwinds) {
    const GateCase cases[] = {
        {State::Unwinding, IDCANCEL, Effect::Ignored},
        {State::Unwinding, IDC_MAIN_CHOOSE, Effect::Ignored},
        {State::Unwinding, IDC_MAIN_HELP, Effect::Help},
        {State::Unwinding, IDC_MAIN_RECORD, Effect::Ignored},
        {State::Unwinding, IDC_MAIN_COMPARE, Effect::Ignored},
        {State::Unwinding, IDC_MAIN_EXIT, Effect::Ignored},
        {State::Unwinding, IDC_MAIN_OPTIONS, Effect::Ignored},
    };
    for (const GateCase& c : cases)
        check(c);
}

// A second press of COMPARE cancels the comparison it started, as RECORD does a recording.
TEST_F(MainWindowGate, CompareCommandCancelsARunningComparison) {
    check({State::Comparing, IDC_MAIN_COMPARE, Effect::Cancels});
}

// The same rule with a real run: while a cancelled recording finishes the
// checksum of a large file, the presses that arrive do nothing.
TEST_F(MainWindowGate, PressesWhileACancelledRecordingUnwindsDoNothing) {
    const std::string tree = root + "/tree/";
    mkdir(tree.c_str(), 0700);
    drive::write_file(tree + "BIG.BIN", std::string(FILE_READ_BLOCK * 10, 'k'));
    drive::write_file(settings_file(), "[korvalin]\ncrcchange=1\nstartdir=" + tree + "\n");
    const drive::Transcript t = run_program("press 109\n"
                                            "answer IDYES\n"
                                            "pick " +
                                            root +
                                            "/data.use\n"
                                            "wait 3\npress 109\n" // the cancel
                                            "wait 1\npress 109\n"
                                            "wait 1\npress 110\n"
                                            "wait 1\npress 101\n"
                                            "wait 1\npress 114\n"
                                            "wait 1\npress 111\n"
                                            "wait 1\npress 2\n"
                                            "answer IDOK\n" // "Datafile was not finished!"
                                            "press 111\n");
    ASSERT_EQ(t.error, "") << joined(t.lines);
    const auto cancel = std::find(t.lines.begin(), t.lines.end(), "> press 109 (pump step 3)");
    ASSERT_NE(cancel, t.lines.end()) << joined(t.lines);
    const auto last = std::find(cancel, t.lines.end(), "> press 2 (pump step 1)");
    ASSERT_NE(last, t.lines.end()) << joined(t.lines);
    // The cancelled button is disabled at once; each press came during the
    // checksum: no walk line between them.
    EXPECT_EQ(*(cancel + 1), "enable DIALOG_1 109 0") << joined(t.lines);
    EXPECT_EQ(last - cancel, 7) << joined(t.lines);
    for (auto line = cancel; line != t.lines.end(); ++line) {
        EXPECT_EQ(line->rfind("open ", 0), std::string::npos) << *line;
        EXPECT_EQ(line->rfind("filedlg ", 0), std::string::npos) << *line;
        EXPECT_EQ(line->rfind("text DIALOG_1 109 \"CANCEL\"", 0), std::string::npos) << *line;
    }
    EXPECT_EQ(std::count_if(cancel, t.lines.end(),
                            [](const std::string& l) { return l.rfind("end DIALOG_1", 0) == 0; }),
              1);
    EXPECT_EQ(t.lines.back(), "end DIALOG_1 1");
}

// While a run lasts, the buttons it ignores are disabled, so a press on one
// does nothing at all; Help and the cancel button stay enabled. The handler
// enables them again as it returns, after its last message.
TEST_F(MainWindowGate, ARunDisablesTheButtonsItIgnoresUntilItsHandlerReturns) {
    const std::string tree = root + "/tree/";
    mkdir(tree.c_str(), 0700);
    drive::write_file(tree + "a.txt", "a");
    drive::write_file(settings_file(),
                      "[korvalin]\ncrcchange=0\nfinishsound=0\nstartdir=" + tree + "\n");
    struct Stage {
        int button;
        const char* caption;
        int other;
        const char* answer; // the last message of the run
    } stages[] = {
        {IDC_MAIN_RECORD, "RECORD 1", IDC_MAIN_COMPARE, ""},
        {IDC_MAIN_COMPARE, "COMPARE to 1", IDC_MAIN_RECORD, "answer IDOK\n"}, // "No changes!"
    };
    for (const Stage& s : stages) {
        const std::string id = std::to_string(s.button);
        const drive::Transcript t = run_program(
            "press " + id + "\npick " + root + "/data.use\n" +
            "wait 1\npress 101\nwait 1\npress 108\nwait 1000000\n" + s.answer + "press 111\n");
        ASSERT_EQ(t.error, "") << joined(t.lines);
        const std::string other = std::to_string(s.other);
        const auto cancel_caption =
            std::find(t.lines.begin(), t.lines.end(), "text DIALOG_1 " + id + " \"CANCEL\"");
        ASSERT_GE(cancel_caption - t.lines.begin(), 4) << joined(t.lines);
        EXPECT_EQ(
            std::vector<std::string>(cancel_caption - 4, cancel_caption),
            (std::vector<std::string>{"enable DIALOG_1 101 0", "enable DIALOG_1 114 0",
                                      "enable DIALOG_1 111 0", "enable DIALOG_1 " + other + " 0"}))
            << joined(t.lines);
        const auto choose = std::find(cancel_caption, t.lines.end(), "> press 101 (pump step 1)");
        ASSERT_NE(choose, t.lines.end()) << joined(t.lines);
        EXPECT_EQ(*(choose + 1), "> press 108 (pump step 1)") << "Choose did nothing";
        EXPECT_EQ(*(choose + 2), "help HELP_CONTENTS") << "Help still works";
        const auto exit = std::find(choose, t.lines.end(), "> press 111");
        ASSERT_NE(exit, t.lines.end()) << joined(t.lines);
        ASSERT_GE(exit - choose, 4);
        EXPECT_EQ(
            std::vector<std::string>(exit - 4, exit),
            (std::vector<std::string>{"enable DIALOG_1 101 1", "enable DIALOG_1 114 1",
                                      "enable DIALOG_1 111 1", "enable DIALOG_1 " + other + " 1"}))
            << joined(t.lines);
        EXPECT_EQ(std::count_if(t.lines.begin(), t.lines.end(),
                                [&](const std::string& l) {
                                    return l.rfind("enable DIALOG_1 " + id, 0) == 0;
                                }),
                  0)
            << "the running button stays enabled";
        EXPECT_NE(std::find(t.lines.begin(), t.lines.end(),
                            "text DIALOG_1 " + id + " \"" + s.caption + "\""),
                  t.lines.end());
        EXPECT_EQ(t.lines.back(), "end DIALOG_1 1");
    }
}

} // namespace
