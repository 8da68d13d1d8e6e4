// The dialog model: templates, list boxes, radio groups and the two ways a
// queued message is handled (modal loop, pump step).
#include "common/message_pump.h"
#include "platform/dialog_model.h"
#include "resources/resources.h"
#include "tests/drive_harness.h"

#include <gtest/gtest.h>
#include <set>

namespace {

using drive::joined;

// The ids that a template gives to more than one control (-1 may repeat).
std::vector<int> duplicated_ids(const DialogTemplate& t) {
    std::set<int> seen;
    std::vector<int> twice;
    for (size_t i = 0; i < t.control_count; ++i) {
        const int id = t.controls[i].id;
        // insert reports false for an id already in the set. -1 is tested first and so does not
        // enter the set.
        if (id != -1 && !seen.insert(id).second)
            twice.push_back(id);
    }
    return twice;
}

TEST(DialogTemplates, IdsAreUniqueWithinEachTemplate) {
    // find_control returns the first control with an id, so a second one with the same id could
    // not be reached by it.
    for (const DialogTemplate* t : {&DIALOG_1, &DIALOG_2, &DIALOG_3, &DIALOG_4})
        EXPECT_EQ(duplicated_ids(*t), std::vector<int>{}) << t->name;

    // Shows that the helper can fail a template: 101 occurs twice and is reported, while the
    // repeated -1 is not.
    const ControlTemplate clash[] = {{-1, WC_BORSTATIC, "", 0, 0, 1, 1, 0},
                                     {-1, WC_BORSTATIC, "", 0, 0, 1, 1, 0},
                                     {101, WC_BUTTON, "a", 0, 0, 1, 1, 0},
                                     {101, WC_BUTTON, "b", 0, 0, 1, 1, 0}};
    const DialogTemplate bad = {"BAD", "", 0, 0, 1, 1, 0, clash, 4};
    EXPECT_EQ(duplicated_ids(bad), std::vector<int>{101});
}

TEST(DialogTemplates, TheProgramCarriesItsFourDialogs) {
    // The count is asserted first because the loop below indexes the table by it.
    ASSERT_EQ(program_resources.dialog_count, 4u);
    const char* const names[] = {"DIALOG_1", "DIALOG_2", "DIALOG_3", "DIALOG_4"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_STREQ(program_resources.dialogs[i]->name, names[i]);
    EXPECT_EQ(DIALOG_1.control_count, 25u);
    EXPECT_STREQ(DIALOG_1.caption, "Korvalin");
}

// Small templates of the kinds of controls the model treats specially.
constexpr int SORTED = 101, UNSORTED = 102, R1 = 111, R2 = 112, R3 = 113, R4 = 114, R5 = 115,
              OUTSIDE = 120, PUMP = 130, END = 140;
// The order matters, since groups go by position: the label opens the group of R1 to R3, R4 opens
// the next one and OUTSIDE ends it. The ids R1 to R5 are consecutive, so tests can reach them as
// R1 + i.
const ControlTemplate TEST_CONTROLS[] = {
    {SORTED, WC_LISTBOX, "", 0, 0, 50, 50, LBS_NOTIFY | LBS_SORT},
    {UNSORTED, WC_LISTBOX, "", 0, 0, 50, 50, LBS_NOTIFY},
    {-1, WC_BORSTATIC, "first group", 0, 0, 50, 8, SS_LEFT | WS_GROUP},
    {R1, WC_BORRADIO, "one", 0, 0, 50, 8, BS_AUTORADIOBUTTON | WS_TABSTOP},
    {R2, WC_BORRADIO, "two", 0, 0, 50, 8, BS_AUTORADIOBUTTON | WS_TABSTOP},
    {R3, WC_BORRADIO, "three", 0, 0, 50, 8, BS_AUTORADIOBUTTON | WS_TABSTOP},
    {R4, WC_BORRADIO, "four", 0, 0, 50, 8, BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP},
    {R5, WC_BORRADIO, "five", 0, 0, 50, 8, BS_AUTORADIOBUTTON | WS_TABSTOP},
    {OUTSIDE, WC_BORCHECK, "outside", 0, 0, 50, 8, BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP},
    {PUMP, WC_BUTTON, "pump", 0, 0, 50, 8, BS_PUSHBUTTON | WS_TABSTOP},
    {END, WC_BUTTON, "end", 0, 0, 50, 8, BS_PUSHBUTTON | WS_TABSTOP},
};
const DialogTemplate TEST_DIALOG = {
    "TEST", "Test", 0, 0, 100, 100, WS_POPUP, TEST_CONTROLS, std::size(TEST_CONTROLS)};
const DialogTemplate* const TEST_DIALOGS[] = {&TEST_DIALOG};
const ResourceTable TEST_RESOURCES = {TEST_DIALOGS, 1};

HINSTANCE test_instance() {
    return reinterpret_cast<HINSTANCE>(const_cast<ResourceTable*>(&TEST_RESOURCES));
}

// What the test's dialog procedure saw, and what it does at init.
std::vector<std::string> seen;
// A plain function pointer takes only lambdas without captures, which is why the tests keep their
// results in static locals.
void (*at_init)(HWND) = nullptr;

BOOL test_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        if (at_init)
            at_init(dialog);
        return TRUE;
    case WM_KEYDOWN:
        seen.push_back("key " + std::to_string(wparam));
        return FALSE;
    case WM_COMMAND:
        // Logged before the command is carried out, so whatever a pump step delivers appears after
        // it in seen.
        seen.push_back("command " + std::to_string(LOWORD(wparam)));
        if (LOWORD(wparam) == PUMP) {
            // The run's pump step: the Esc posted now arrives raw.
            layer::user_key(layer::dialog_of(dialog), VK_ESCAPE);
            pump_one_message();
            seen.push_back("pumped");
        } else if (LOWORD(wparam) == END) {
            // END is the only command that ends the dialog, so each script here closes with "press
            // 140".
            EndDialog(dialog, 1);
        }
        return TRUE;
    }
    return FALSE;
}

std::vector<std::string> items(HWND dialog, int id) {
    std::vector<std::string> lines;
    const int n = static_cast<int>(SendDlgItemMessage(dialog, id, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        // LB_GETTEXT is not told the buffer size, so test lines must stay under 64 characters.
        char text[64];
        SendDlgItemMessage(dialog, id, LB_GETTEXT, static_cast<WPARAM>(i),
                           reinterpret_cast<LPARAM>(text));
        lines.push_back(text);
    }
    return lines;
}

LRESULT add(HWND dialog, int id, const char* text) {
    return SendDlgItemMessage(dialog, id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

LRESULT insert(HWND dialog, int id, int at, const char* text) {
    // An at of -1 survives the cast, because list_message converts the value back to a signed
    // index.
    return SendDlgItemMessage(dialog, id, LB_INSERTSTRING, static_cast<WPARAM>(at),
                              reinterpret_cast<LPARAM>(text));
}

class DialogModel : public drive::DriveTest {
  protected:
    void SetUp() override {
        DriveTest::SetUp();
        // Both are globals that outlive a test, so what an earlier test left in them has to go.
        seen.clear();
        at_init = nullptr;
    }
    // Runs the test dialog on the script; returns the transcript.
    std::vector<std::string> run(const std::string& script) {
        scripted::ScriptedBackend backend(scripted::parse_script(script), nullptr);
        const std::string error =
            run_with(backend, [] { DialogBox(test_instance(), "TEST", nullptr, test_proc); });
        EXPECT_EQ(error, "") << joined(backend.transcript());
        // Actions left over would mean that the dialog ended before the script was through.
        EXPECT_EQ(backend.actions_left(), 0u);
        return backend.transcript();
    }
};

TEST_F(DialogModel, SortedListSortsWithoutRegardToCase) {
    static std::vector<std::string> sorted, unsorted;
    static std::vector<LRESULT> places;
    at_init = [](HWND d) {
        // "[..]" sorts first because strcasecmp compares in lower case, where the bracket comes
        // before the letters.
        for (const char* text : {"beta", "Alpha", "gamma", "ALPHA2", "Beta", "[..]"}) {
            places.push_back(add(d, SORTED, text));
            add(d, UNSORTED, text);
        }
        sorted = items(d, SORTED);
        unsorted = items(d, UNSORTED);
    };
    // A static keeps its contents if the test is repeated in one process, and places is only
    // appended to.
    places.clear();
    run("press 140\n");
    // Equal but for case, the earlier line stays first.
    EXPECT_EQ(sorted,
              (std::vector<std::string>{"[..]", "Alpha", "ALPHA2", "beta", "Beta", "gamma"}));
    EXPECT_EQ(unsorted,
              (std::vector<std::string>{"beta", "Alpha", "gamma", "ALPHA2", "Beta", "[..]"}));
    EXPECT_EQ(places, (std::vector<LRESULT>{0, 0, 2, 1, 3, 0})); // where each line went
}

TEST_F(DialogModel, InsertKeepsTheOtherLinesInPlace) {
    static std::vector<std::string> lines;
    static std::vector<LRESULT> results;
    static LRESULT selection;
    at_init = [](HWND d) {
        for (const char* text : {"a", "b", "c"})
            add(d, SORTED, text);
        SendDlgItemMessage(d, SORTED, LB_SETCURSEL, 1, 0); // "b"
        // The braces run the calls from left to right. "zzz" at 0 moves the selection from 1 to 2,
        // "AAA" goes to the end at 4, "mid" at 2 moves the selection to 3, and 99 is past the six
        // lines and changes nothing.
        results = {insert(d, SORTED, 0, "zzz"), insert(d, SORTED, -1, "AAA"),
                   insert(d, SORTED, 2, "mid"), insert(d, SORTED, 99, "beyond")};
        lines = items(d, SORTED);
        selection = SendDlgItemMessage(d, SORTED, LB_GETCURSEL, 0, 0);
    };
    run("press 140\n");
    // Even a sorted list takes an inserted line where it is told.
    EXPECT_EQ(lines, (std::vector<std::string>{"zzz", "a", "mid", "b", "c", "AAA"}));
    EXPECT_EQ(results, (std::vector<LRESULT>{0, 4, 2, LB_ERR}));
    EXPECT_EQ(selection, 3); // the selection stays on "b"
}

TEST_F(DialogModel, AutoRadioButtonUnchecksTheOthersOfItsGroup) {
    // CheckDlgButton does not look at groups, so all three boxes start out checked.
    at_init = [](HWND d) {
        CheckDlgButton(d, R1, 1);
        CheckDlgButton(d, R4, 1);
        CheckDlgButton(d, OUTSIDE, 1);
    };
    const std::vector<std::string> t = run("press 113\npress 140\n");
    // The setup may write check lines as well, so only the two lines after the press are compared.
    // R2 was unchecked already and adds none.
    const auto pressed = std::find(t.begin(), t.end(), "> press 113");
    ASSERT_NE(pressed, t.end()) << joined(t);
    // R1..R3 are one group; R4 starts the next and keeps its check.
    EXPECT_EQ(std::vector<std::string>(pressed + 1, pressed + 3),
              (std::vector<std::string>{"check TEST 111 0", "check TEST 113 1"}))
        << joined(t);
    EXPECT_EQ(seen, (std::vector<std::string>{"command 113", "command 140"}));
}

TEST_F(DialogModel, CheckRadioButtonOutsideTheRangeUnchecksAll) {
    static UINT checks[5];
    at_init = [](HWND d) {
        CheckRadioButton(d, R1, R3, R2);
        CheckDlgButton(d, R4, 1);
        // No button in the range has the id 0, so R2 is unchecked and nothing is checked instead;
        // R4 lies outside the range and stays checked.
        CheckRadioButton(d, R1, R3, 0);
        for (int i = 0; i < 5; ++i)
            checks[i] = IsDlgButtonChecked(d, R1 + i);
    };
    run("press 140\n");
    EXPECT_EQ(std::vector<UINT>(checks, checks + 5), (std::vector<UINT>{0, 0, 0, 1, 0}));
}

// A box given any non-zero state is checked, and says so with 1.
TEST_F(DialogModel, IsDlgButtonCheckedAnswersZeroOrOne) {
    static UINT answers[4];
    at_init = [](HWND d) {
        // 7 and the largest value go in as they are, so an answer of 1 shows that the reading side
        // reduces them.
        const UINT states[] = {0, 1, 7, 0xFFFFFFFFu};
        for (int i = 0; i < 4; ++i) {
            CheckDlgButton(d, OUTSIDE, states[i]);
            answers[i] = IsDlgButtonChecked(d, OUTSIDE);
        }
    };
    run("press 140\n");
    EXPECT_EQ(std::vector<UINT>(answers, answers + 4), (std::vector<UINT>{0, 1, 1, 1}));
}

// The modal loop does the dialog keyboard interface; a run's pump step does
// not, so an Esc during a run reaches the procedure as a plain key.
TEST_F(DialogModel, EscIsCancelInTheModalLoopOnly) {
    // Posted during WM_INITDIALOG, this Esc is already queued when the modal loop starts, so it is
    // handled before the first press of the script.
    at_init = [](HWND d) { layer::user_key(layer::dialog_of(d), VK_ESCAPE); };
    run("press 130\npress 140\n");
    // The first Esc arrives as command 2, IDCANCEL, which test_proc logs without closing. The
    // second is posted inside the PUMP command and arrives as key 27, before "pumped" is logged.
    EXPECT_EQ(seen, (std::vector<std::string>{"command 2", "command 130", "key 27", "pumped",
                                              "command 140"}));
}

} // namespace
