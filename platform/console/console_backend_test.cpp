// The console backend on its own: the plan's presses and answers, what it
// tells, and its output beside the progress line on one terminal.
#include "files/file_contents.h"
#include "platform/console/console_backend.h"
#include "tests/drive_harness.h"

#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int STATUS_ID = 113;
const ControlTemplate STATUS_LINE = {STATUS_ID, WC_STATIC, "", 0, 0, 10, 10, SS_CENTER};
const DialogTemplate MAIN = {"MAIN", "Main", 0, 0, 10, 10, 0, &STATUS_LINE, 1};

// The dialog is filled by hand instead of by DialogBox, so the tests call the backend's methods
// directly and no message loop runs. The terminal is 40 columns wide, and its one end serves as
// both standard output and standard error.
class ConsoleBackendTest : public testing::Test {
  protected:
    void SetUp() override {
        t_ = drive::open_terminal(40);
        main_.source = &MAIN;
        layer::Control status;
        status.source = &STATUS_LINE;
        status.kind = layer::ControlKind::Text;
        main_.controls.push_back(std::move(status));
    }
    void TearDown() override {
        close(t_.terminal);
        close(t_.master);
    }
    // Stores the text before the call, as SetDlgItemText does, because text_changed reads it from
    // the control. main_ has no owner, which is what makes the backend take it for the main
    // window.
    void status(console::ConsoleBackend& backend, const char* text) {
        main_.controls[0].text = text;
        backend.text_changed(&main_, &main_.controls[0]);
    }
    drive::Terminal t_;
    layer::Dialog main_{};
};

TEST_F(ConsoleBackendTest, OutputOnTheSameTerminalTakesTheProgressLineAway) {
    console::ConsoleBackend backend(t_.terminal, t_.terminal);
    console::ConsolePlan plan;
    plan.program = "prog";
    plan.status_line_id = STATUS_ID;
    backend.set_plan(std::move(plan));
    status(backend, "/tree/a");
    EXPECT_EQ(drive::read_terminal(t_.master), "\r1 file  /tree/a");
    EXPECT_TRUE(backend.write_out("New: /tree/a\n"));
    EXPECT_TRUE(backend.flush_out());
    // "1 file  /tree/a" is 15 columns, and the clear blanks two more for an echoed "^C", hence 17.
    // The clear is written at once by write_out, the text only by flush_out, so the order holds.
    EXPECT_EQ(drive::read_terminal(t_.master), "\r" + std::string(17, ' ') + "\rNew: /tree/a\n");
    backend.tell("Datafile was not finished!");
    EXPECT_EQ(drive::read_terminal(t_.master), "prog: Datafile was not finished!\n");
}

TEST_F(ConsoleBackendTest, BoxesAreMetByThePlanAndToldOnStandardError) {
    console::ConsoleBackend backend(t_.terminal, t_.terminal);
    console::ConsolePlan plan;
    plan.program = "prog";
    plan.reply = [](const char* text, const char*, UINT style) {
        // An empty told list answers the box silently, so "Proceed?" is missing from the output
        // expected below.
        if ((style & MB_TYPEMASK) == MB_YESNO)
            return console::BoxReply{IDYES, {}};
        return console::BoxReply{IDCANCEL, {std::string("/f: not ") + text, "/g: nor this"}};
    };
    backend.set_plan(std::move(plan));
    EXPECT_EQ(backend.message_box(nullptr, "Proceed?", "", MB_YESNO), IDYES);
    EXPECT_EQ(backend.message_box(nullptr, "Overwrite?", "", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(drive::read_terminal(t_.master), "prog: /f: not Overwrite?\nprog: /g: nor this\n");

    // Without a plan's answer, a box goes no further.
    console::ConsoleBackend plain(t_.terminal, t_.terminal);
    // With no plan set the program name is empty too, so the texts come out without a "prog: " in
    // front.
    EXPECT_EQ(plain.message_box(nullptr, "Proceed?", "", MB_YESNO), IDNO);
    EXPECT_EQ(plain.message_box(nullptr, "Replace?", "", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(plain.message_box(nullptr, "Done", "", MB_OK), IDOK);
    EXPECT_EQ(drive::read_terminal(t_.master), "Proceed?\nReplace?\nDone\n");
}

TEST_F(ConsoleBackendTest, FileDialogsTakeThePicksInTurn) {
    console::ConsoleBackend backend(t_.terminal, t_.terminal);
    console::ConsolePlan plan;
    plan.picks = {"/a.use", "/r.txt"};
    backend.set_plan(std::move(plan));
    OPENFILENAME ofn{};
    std::string chosen;
    EXPECT_TRUE(backend.open_file_name(&ofn, &chosen));
    EXPECT_EQ(chosen, "/a.use");
    EXPECT_TRUE(backend.open_file_name(&ofn, &chosen));
    EXPECT_EQ(chosen, "/r.txt");
    // Both picks are used up, which counts as a cancelled file dialog.
    EXPECT_FALSE(backend.open_file_name(&ofn, &chosen));
}

TEST_F(ConsoleBackendTest, ACancelSignalIsDeliveredOnceWhenTheRunTakesIt) {
    console::ConsoleBackend backend(t_.terminal, t_.terminal);
    int tries = 0;
    console::ConsolePlan plan;
    // Refuses the first delivery and takes the second, as a run does that is not yet ready to be
    // cancelled.
    plan.cancel = [&tries] { return ++tries == 2; };
    backend.set_plan(std::move(plan));
    console::catch_cancel_signals();
    backend.poll_input();
    // No signal has been caught yet, so the plan is not even asked.
    EXPECT_EQ(tries, 0);
    raise(SIGTERM);
    raise(SIGINT);
    EXPECT_EQ(console::caught_signal(), SIGTERM);
    // The first poll is refused, the second is taken, and the last two no longer ask: two tries in
    // all.
    for (int i = 0; i < 4; ++i)
        backend.poll_input();
    EXPECT_EQ(tries, 2);
    console::release_cancel_signals();
    // signal returns the handling it replaces, which shows that the release put the default back.
    EXPECT_EQ(signal(SIGTERM, SIG_DFL), SIG_DFL);
}

// Ctrl-C and SIGHUP cancel; SIGTERM, or Ctrl-C after a first cancel signal,
// also abandons the file contents being read, and is the signal the run is
// then said to have ended by.
TEST_F(ConsoleBackendTest, SigtermOrCtrlCAfterACancelStopsAtOnce) {
    const struct {
        std::vector<int> raised;
        int caught;
        bool abandoned;
    } cases[] = {
        {{SIGINT}, SIGINT, false},          {{SIGHUP}, SIGHUP, false},
        {{SIGINT, SIGHUP}, SIGINT, false},  {{SIGTERM}, SIGTERM, true},
        {{SIGINT, SIGINT}, SIGINT, true},   {{SIGHUP, SIGINT}, SIGINT, true},
        {{SIGINT, SIGTERM}, SIGTERM, true}, {{SIGTERM, SIGINT}, SIGTERM, true},
        {{SIGHUP, SIGTERM}, SIGTERM, true},
    };
    // All cases share the process-wide signal state, so each one catches and releases anew. With
    // SIGHUP then SIGINT, the second signal is the stopping one and takes precedence over the
    // first in caught_signal.
    for (const auto& c : cases) {
        console::catch_cancel_signals();
        EXPECT_FALSE(content_reads_abandoned());
        for (const int signal_number : c.raised)
            raise(signal_number);
        EXPECT_EQ(console::caught_signal(), c.caught) << c.raised.front();
        EXPECT_EQ(content_reads_abandoned(), c.abandoned) << c.raised.front();
        console::release_cancel_signals();
        EXPECT_FALSE(content_reads_abandoned());
    }
}

} // namespace
