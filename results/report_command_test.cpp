// "To File" through the scripted backend, over a stand-in of the results
// dialog: a DIALOG_3 whose list holds the example's lines and whose command
// 102 writes the report with a fixed stamp.
#include "common/globals.h"
#include "compare/changes_file.h"
#include "resources/resource.h"
#include "resources/resources.h"
#include "results/report_command.h"
#include "tests/program_test.h"
#include "tests/stand_in.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::vector<std::string> dialog_lines; // what the stand-in dialog lists
time_t pressed_at;                     // the stamp its command 102 passes on

// Stands in for the results dialog with just what the command needs: a filled list, button 102 and
// a way to close. The scripts' "press 102" arrives here as IDC_RESULTS_TO_FILE and "press 2" as
// IDCANCEL, so a script has to end with "press 2" for DialogBox to return.
BOOL report_test_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        for (const std::string& line : dialog_lines)
            SendDlgItemMessage(dialog, IDC_RESULTS_LIST, LB_ADDSTRING, 0,
                               reinterpret_cast<LPARAM>(line.c_str()));
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDC_RESULTS_TO_FILE:
            write_results_report(dialog, pressed_at);
            return FALSE;
        case IDCANCEL:
            EndDialog(dialog, 1);
            return TRUE;
        }
    }
    return FALSE;
}

// A changes file with its folder and stamp first, then one new and one deleted file. The numbers
// line of the new file comes out in the report as 05/03/96 14:01'06" 512 bytes; the deleted one
// has no such line.
const char CHANGES[] = "/w/\r\n"
                       "Monday 04/03/1996  10:00'00\"\r\n"
                       "/w/a b;c.txt\r\n"
                       "n\r\n"
                       "8293 28707 512\r\n"
                       "/w/gone\r\n"
                       "u\r\n";

const char REPLACE[] =
    "msgbox \"File exists!\\nOverwrite?\" \"Warning\" MB_OKCANCEL|MB_ICONQUESTION";

// Gives each test a changes file, list lines and settings that describe one and the same
// comparison, which write_results_report reads from globals and from the dialog. Tests run a
// script against the dialog with run_dialog, cut out what a press caused with after_press and
// compare it with lines built by picked and warning.
class ToFile : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        drive::write_file(changes_file_path(), CHANGES);
        // The command reads the changes through this open descriptor, not by the path, so a test
        // can swap in one that fails to read.
        changes_reader = open(changes_file_path().c_str(), O_RDONLY | O_CLOEXEC);
        dialog_lines = {"New: /w/a b;c.txt", "Deleted /w/gone"};
        pressed_at = drive::utc(1996, 3, 5, 14, 30, 12);
        strcpy(Settings.storage, "/data/1STORAGE.USE");
        strcpy(Settings.result, (root + "/res_korv.txt").c_str());
        const int16_t flags[CHECK_COUNT] = {1, 1, 1, 1, 1, 0};
        std::copy(std::begin(flags), std::end(flags), CheckFlags);
        recorded_recursion = 1;
        // The space and the semicolon would split or end the name if a path passed through a shell
        // unquoted.
        report_ = root + "/my report; 1.txt";
        // The temporary name is a dot, the report's name and TEMPORARY_SUFFIX, and must follow a
        // change of that suffix.
        temporary_ = root + "/.my report; 1.txt.korvalin-new";
    }

    void TearDown() override {
        close(changes_reader);
        changes_reader = -1;
        ProgramTest::TearDown();
    }

    // Opens the stand-in dialog and runs the script, which must close it.
    std::vector<std::string> run_dialog(const std::string& script) {
        scripted::ScriptedBackend user(scripted::parse_script(script), nullptr);
        const std::string error = run_with(
            user, [] { DialogBox(program_instance(), "DIALOG_3", nullptr, report_test_proc); });
        EXPECT_EQ(error, "") << drive::joined(user.transcript());
        // An action left over means that a box or picker the script expected did not come up.
        EXPECT_EQ(user.actions_left(), 0u);
        return user.transcript();
    }

    // The lines the press of "To File" gave, up to the next action.
    static std::vector<std::string> after_press(const std::vector<std::string>& t) {
        // Lines of actions such as a press start with '>', so the next one ends the range; answers
        // stand within the lines of their boxes. With several presses, only the first is taken.
        auto from = std::find(t.begin(), t.end(), "> press 102");
        if (from == t.end())
            return {};
        auto to = std::find_if(from + 1, t.end(), [](const std::string& l) { return l[0] == '>'; });
        return {from + 1, to};
    }

    // Right only while Settings.result still has the value from SetUp, since a pick stores its
    // path there and so changes the folder and name proposed next.
    std::string picked(const std::string& path) const {
        return "filedlg \"Enter file to store results to\" in \"" + root +
               "\" name \"res_korv.txt\" -> " + scripted::quote(path);
    }

    std::string report_;
    std::string temporary_; // where the report is written before it takes report_'s place
};

// What warn leaves in the transcript. It ends with the answer, so a script needs one "answer IDOK"
// for each warning.
std::string warning(const std::string& text) {
    return "msgbox " + scripted::quote(text) + " \"WARNING:\" MB_OK|MB_ICONEXCLAMATION -> IDOK";
}

TEST_F(ToFile, WritesTheReportOfTheListAndTheChangesFile) {
    const std::vector<std::string> t = run_dialog("press 102\npick " + report_ + "\npress 2\n");
    // The three beeps come before the cursor is restored, and no exec line follows, as the viewer
    // is not asked for here.
    EXPECT_EQ(after_press(t), (std::vector<std::string>{picked(report_), "cursor wait", "beep -1",
                                                        "beep -1", "beep -1", "cursor arrow"}));
    EXPECT_EQ(Settings.result, report_);
    const std::string report = drive::read_file(report_);
    // The stamp after "created" comes from the changes file, the one after "done" from pressed_at,
    // and of the storage path just the last name is shown.
    const std::string head =
        std::string(67, '=') + "\r\nRESULTS of CHECK for CHANGES in  /w/ :\r\n" +
        std::string(67, '=') +
        "\r\n\r\nNew: /w/a b;c.txt\r\nDeleted /w/gone\r\n\r\nResults In Detail:\r\n\r\n"
        "/w/a b;c.txt\r\nFile is new\r\n05/03/96 14:01'06\" 512 bytes\r\n\r\n"
        "/w/gone\r\nFile has been removed\r\n\r\n" +
        std::string(67, '=') +
        "\r\nThe file 1STORAGE.USE was created Monday 04/03/1996  10:00'00\"\r\n"
        "Compare to 1STORAGE.USE was done  Tuesday 05/03/1996  14:30'12\"\r\n"
        "You have been comparing           Date Time Size \r\n"
        "and checked for:                  New & Deleted files\r\n"
        "in /w/ and below\r\n";
    EXPECT_EQ(report.substr(0, head.size()), head);
    EXPECT_EQ(report.substr(report.size() - 2).find('\n'), std::string::npos);
    // The changes file is only read.
    EXPECT_EQ(drive::read_file(changes_file_path()), CHANGES);
}

TEST_F(ToFile, ASecondPressAsksBeforeReplacing) {
    const std::string press = "press 102\npick " + report_ + "\n";
    // Two presses in one dialog: the first makes the file, so the second finds it and asks.
    std::vector<std::string> t = run_dialog(press + press + "answer IDCANCEL\npress 2\n");
    const auto question = std::find(t.begin(), t.end(), std::string(REPLACE) + " -> IDCANCEL");
    ASSERT_NE(question, t.end()) << drive::joined(t);
    EXPECT_EQ(std::count(t.begin(), t.end(), "> press 102"), 2);
    EXPECT_EQ(*(question - 2), "> press 102"); // the second press asks, the first does not
    EXPECT_EQ(std::count_if(t.begin(), t.end(),
                            [](const std::string& l) { return l.rfind("msgbox", 0) == 0; }),
              1);

    for (const char* answer : {"IDCANCEL", "IDOK"}) {
        // The file is reset for each answer, and a new report is told from "old" by the 67 equals
        // signs it starts with.
        drive::write_file(report_, "old");
        t = run_dialog(press + "answer " + answer + "\npress 2\n");
        EXPECT_TRUE(contains(t, std::string(REPLACE) + " -> " + answer));
        const bool replaced = drive::read_file(report_).rfind(std::string(67, '='), 0) == 0;
        EXPECT_EQ(replaced, std::string(answer) == "IDOK") << answer;
    }
}

TEST_F(ToFile, CancelledPickerWritesNothing) {
    const std::vector<std::string> t = run_dialog("press 102\npick cancel\npress 2\n");
    // Just the picker's line: the command returns before it reaches the cursor, the question or
    // the file.
    EXPECT_EQ(after_press(t).size(), 1u);
    EXPECT_NE(access(Settings.result, F_OK), 0);
    EXPECT_EQ(std::string(Settings.result), root + "/res_korv.txt");
}

TEST_F(ToFile, OnlyARegularFileTakesTheReport) {
    const std::string fifo = root + "/fifo";
    // Nothing reads this pipe, so a plain open for writing would hang the test; the kind must be
    // checked before that.
    mkfifo(fifo.c_str(), 0644);
    const std::string to_device = root + "/to-null";
    // The user owns this link, so it is followed and judged by the device it leads to.
    symlink("/dev/null", to_device.c_str());
    const std::string socket_path = root + "/socket";
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    struct Case {
        std::string path;
        const char* kind;
    };
    const Case cases[] = {
        {fifo, "a named pipe"},
        {to_device, "a device"},
        {"/dev/null", "a device"},
        {socket_path, "a socket"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> t =
            run_dialog("press 102\npick " + c.path + "\nanswer IDOK\npress 2\n");
        const std::vector<std::string> did = after_press(t);
        // The picker and the warning alone: refuse_other_than_file stands before the overwrite
        // question, which would otherwise take the scripted IDOK.
        ASSERT_EQ(did.size(), 2u) << c.path << "\n" << drive::joined(t);
        EXPECT_EQ(did[1], warning("The report\n" + c.path + "\ncannot be written: it is " + c.kind +
                                  ", not a file."));
    }
    close(s);
    struct stat status;
    ASSERT_EQ(lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST_F(ToFile, AChangesFileThatCannotBeReadLeavesTheOldReport) {
    drive::write_file(report_, "old");
    close(changes_reader);
    // Opening a folder for reading works, but read on it fails with EISDIR, so the failure comes
    // up only once the report is being rendered.
    changes_reader = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::vector<std::string> t =
        run_dialog("press 102\npick " + report_ + "\nanswer IDOK\nanswer IDOK\npress 2\n");
    const std::vector<std::string> did = after_press(t);
    // Picker, question, cursor wait, cursor arrow and warning. The finish sound is missing because
    // the unreadable case returns before it.
    ASSERT_EQ(did.size(), 5u) << drive::joined(t);
    EXPECT_EQ(did[4], warning("The changes file cannot be read: Is a directory\nNo report is "
                              "written."));
    EXPECT_EQ(drive::read_file(report_), "old");
    EXPECT_NE(access(temporary_.c_str(), F_OK), 0);
}

TEST_F(ToFile, AReportThatCannotBeCreatedIsTold) {
    const std::string nowhere = root + "/no such folder/report.txt";
    const std::vector<std::string> t =
        run_dialog("press 102\npick " + nowhere + "\nanswer IDOK\npress 2\n");
    const std::vector<std::string> did = after_press(t);
    // No question comes, as there is no file yet. begin_replacement fails with ENOENT, and the
    // cursor is restored before the box opens.
    EXPECT_EQ(did, (std::vector<std::string>{
                       picked(nowhere), "cursor wait", "cursor arrow",
                       warning("The report\n" + nowhere +
                               "\ncannot be written:\nNo such file or directory")}));
}

TEST_F(ToFile, AReportTheUserMayNotWriteIsLeftAsItWas) {
    // Root passes over mode bits, so the refusal shows only for a plain user. The folder itself
    // can be written to, so moving a new file over the report would work; its mode 0444 alone has
    // to stop the command.
    drive::run_as_plain_user({root}, [&] {
        drive::write_file(report_, "old");
        chmod(report_.c_str(), 0444);
        const std::vector<std::string> did = after_press(
            run_dialog("press 102\npick " + report_ + "\nanswer IDOK\nanswer IDOK\npress 2\n"));
        ASSERT_FALSE(did.empty());
        EXPECT_EQ(did.back(),
                  warning("The report\n" + report_ + "\ncannot be written:\nPermission denied"));
        EXPECT_EQ(drive::read_file(report_), "old");
    });
}

// The report is written beside its file and takes its place only when
// complete: a write that fails leaves an earlier report whole, and no
// temporary file behind.
TEST_F(ToFile, AWriteFailureIsToldAndLeavesTheEarlierReportWhole) {
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "an earlier report" : "no earlier report");
        unlink(report_.c_str());
        if (earlier) {
            drive::write_file(report_, "old");
            chmod(report_.c_str(), 0640);
        }
        rlimit saved;
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limited = saved;
        // 300 bytes are less than the whole report, so writing fails before its end. Lowering just
        // the soft limit lets any user raise it again.
        limited.rlim_cur = 300;
        // The default action of SIGXFSZ ends the process; ignored, it lets write return EFBIG, the
        // "File too large" of the message.
        signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &limited);
        const std::vector<std::string> t =
            run_dialog("press 102\npick " + report_ + "\n" + (earlier ? "answer IDOK\n" : "") +
                       "answer IDOK\npress 2\n");
        // Restored before the checks, so that what they write themselves is not cut off.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, SIG_DFL);
        const std::vector<std::string> did = after_press(t);
        ASSERT_FALSE(did.empty());
        EXPECT_EQ(
            did.back(),
            warning("The report\n" + report_ + "\nwas not written completely:\nFile too large\n" +
                    (earlier ? "The earlier report is left as it was." : "No report is written.")));
        EXPECT_EQ(did[did.size() - 2], "cursor arrow");
        EXPECT_NE(access(temporary_.c_str(), F_OK), 0);
        if (earlier) {
            EXPECT_EQ(drive::read_file(report_), "old");
            struct stat status;
            ASSERT_EQ(stat(report_.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0640u);
        } else {
            EXPECT_NE(access(report_.c_str(), F_OK), 0);
        }
    }
}

// The new report takes the earlier one's mode and, since root may give it,
// its owner; a first report gets the mode a new file gets.
TEST_F(ToFile, TheReportKeepsTheEarlierModeAndOwner) {
    // A new file asks for 0666, and the mask 022 leaves 0644; the mask is fixed so that the result
    // does not depend on who runs the tests.
    const mode_t mask = umask(022);
    run_dialog("press 102\npick " + report_ + "\npress 2\n");
    struct stat status;
    ASSERT_EQ(stat(report_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);

    // 0604 is a mode the mask would not give a new file, so finding it later proves it was taken
    // over from the earlier report.
    chmod(report_.c_str(), 0604);
    const bool root = drive::running_as_root();
    if (root)
        chown(report_.c_str(), 65534, 65534);
    run_dialog("press 102\npick " + report_ + "\nanswer IDOK\npress 2\n");
    umask(mask);
    ASSERT_EQ(stat(report_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0604u);
    if (root) {
        EXPECT_EQ(status.st_uid, 65534u);
        EXPECT_EQ(status.st_gid, 65534u);
    }
    EXPECT_EQ(drive::read_file(report_).rfind(std::string(67, '='), 0), 0u);
}

// A write that was killed leaves its temporary file; the next write to the
// report removes it, or a link of the user's own there without following it.
// What another user put at that name is left alone, and nothing is written.
TEST_F(ToFile, TheLeftoverOfAKilledWriteIsRemovedAndAnotherUsersRefused) {
    drive::write_file(temporary_, "the first part of a report");
    std::vector<std::string> t = run_dialog("press 102\npick " + report_ + "\npress 2\n");
    EXPECT_NE(access(temporary_.c_str(), F_OK), 0);
    EXPECT_EQ(drive::read_file(report_).rfind(std::string(67, '='), 0), 0u);
    // A link of the user's own there goes too, and what it leads to stays.
    const std::string kept = root + "/kept";
    drive::write_file(kept, "kept");
    // Opened through this link, the temporary file would overwrite what kept holds; the link
    // itself has to be removed.
    symlink(kept.c_str(), temporary_.c_str());
    drive::write_file(report_, "old");
    t = run_dialog("press 102\npick " + report_ + "\nanswer IDOK\npress 2\n");
    struct stat status;
    EXPECT_NE(lstat(temporary_.c_str(), &status), 0);
    EXPECT_EQ(drive::read_file(kept), "kept");
    EXPECT_EQ(drive::read_file(report_).rfind(std::string(67, '='), 0), 0u) << drive::joined(t);
    if (!drive::running_as_root())
        return;

    const std::string target = root + "/root-only";
    drive::write_file(target, "precious");
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "their link" : "their file");
        unlink(temporary_.c_str());
        if (link)
            symlink(target.c_str(), temporary_.c_str());
        else
            drive::write_file(temporary_, "theirs");
        // lchown changes the owner of the link itself; chown would follow it and give away root's
        // target.
        lchown(temporary_.c_str(), 65534, 65534);
        drive::write_file(report_, "old");
        t = run_dialog("press 102\npick " + report_ + "\nanswer IDOK\nanswer IDOK\npress 2\n");
        const std::vector<std::string> did = after_press(t);
        ASSERT_FALSE(did.empty());
        // This is the EEXIST branch of open_failure, which names the temporary file since that,
        // not the report, is in the way.
        EXPECT_EQ(did.back(), warning("The report\n" + report_ +
                                      "\ncannot be written:\nwhat stands in the way of its "
                                      "temporary file\n" +
                                      temporary_ + "\nis not this user's own file."));
        EXPECT_EQ(drive::read_file(report_), "old");
        EXPECT_EQ(drive::read_file(target), "precious");
        EXPECT_EQ(drive::read_file(temporary_), link ? "precious" : "theirs");
    }
}

// A link at the chosen path leads the report only when the user owns it.
// Another user's link, at the path or further along a chain, is refused
// with its name, and what it leads to is neither written nor made.
TEST_F(ToFile, OnlyTheUsersOwnLinkIsFollowed) {
    const std::string target = root + "/target.txt";
    drive::write_file(target, "old");
    symlink(target.c_str(), report_.c_str());
    std::vector<std::string> t =
        run_dialog("press 102\npick " + report_ + "\nanswer IDOK\npress 2\n");
    // The report lands in the link's target and the link stays a link: moving the temporary file
    // over report_ itself would replace the link.
    EXPECT_EQ(drive::read_file(target).rfind(std::string(67, '='), 0), 0u) << drive::joined(t);
    struct stat status;
    ASSERT_EQ(lstat(report_.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    if (!drive::running_as_root())
        return;

    const std::string precious = root + "/root-only";
    const std::string made = root + "/made-by-root";
    const std::string theirs = root + "/their-link";
    struct Case {
        const char* what;
        std::string link_to; // what the planted link at theirs leads to
        std::string chosen;  // the link that is chosen
    } cases[] = {
        {"their link to a file of root's", precious, theirs},
        {"their link to a missing file", made, theirs},
        {"the user's link to their link", precious, report_},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drive::write_file(precious, "precious");
        unlink(theirs.c_str());
        unlink(report_.c_str());
        symlink(c.link_to.c_str(), theirs.c_str());
        lchown(theirs.c_str(), 65534, 65534);
        // This link is root's own and passes, so when it is chosen the refusal must come from the
        // second link, and the message names theirs, not the path picked.
        symlink(theirs.c_str(), report_.c_str());
        t = run_dialog("press 102\npick " + c.chosen + "\nanswer IDOK\npress 2\n");
        const std::vector<std::string> did = after_press(t);
        ASSERT_EQ(did.size(), 2u) << drive::joined(t);
        EXPECT_EQ(did[1],
                  warning("The report\n" + c.chosen + "\ncannot be written:\nthe symbolic link\n" +
                          theirs + "\nbelongs to another user and is not followed."));
        EXPECT_EQ(drive::read_file(precious), "precious");
        // Writing through a link to a missing file would create it there.
        EXPECT_NE(access(made.c_str(), F_OK), 0);
        ASSERT_EQ(lstat(theirs.c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode));
    }

    // Their link on the way, to a folder of root's.
    const std::string folder = root + "/root-folder";
    // The same rule holds for a link in the middle of the path, where the file's own name is no
    // link at all.
    mkdir(folder.c_str(), 0700);
    unlink(theirs.c_str());
    symlink(folder.c_str(), theirs.c_str());
    lchown(theirs.c_str(), 65534, 65534);
    const std::string inside = theirs + "/res_korv.txt";
    t = run_dialog("press 102\npick " + inside + "\nanswer IDOK\npress 2\n");
    EXPECT_TRUE(
        contains(t, warning("The report\n" + inside + "\ncannot be written:\nthe symbolic link\n" +
                            theirs + "\nbelongs to another user and is not followed.")))
        << drive::joined(t);
    EXPECT_NE(access((folder + "/res_korv.txt").c_str(), F_OK), 0);
}

TEST_F(ToFile, PathsAreShownWithControlBytesAsOctal) {
    // The byte is 1: the hex escape ends at n, which is no hex digit.
    const std::string odd = root + "/odd\x01name";
    mkfifo(odd.c_str(), 0644);
    const std::vector<std::string> t =
        run_dialog("press 102\npick " + odd + "\nanswer IDOK\npress 2\n");
    EXPECT_TRUE(
        contains(t, warning("The report\n" + root +
                            "/odd\\001name\ncannot be written: it is a named pipe, not a file.")))
        << drive::joined(t);
}

class ToFileViewer : public ToFile {
  protected:
    void SetUp() override {
        ToFile::SetUp();
        stand_ins_ = std::make_unique<StandInFolder>(root);
        record_ = stand_ins_->record;
    }
    void TearDown() override {
        stand_ins_.reset();
        ToFile::TearDown();
    }
    std::unique_ptr<StandInFolder> stand_ins_;
    std::string record_;
};

TEST_F(ToFileViewer, NotepadHookOpensTheReport) {
    install_stand_in(stand_ins_->bin + "/xdg-open");
    // Any value but 0 turns the viewer on, a negative one too, because open_in_viewer tests for
    // nonzero.
    for (const char* value : {"0", "1", "-3"}) {
        // A record left from the round before would pass for this one's, and a report left over
        // would bring up the question.
        unlink(record_.c_str());
        unlink(report_.c_str());
        drive::write_file(settings_file(), std::string("[hooks]\nnotepad=") + value + "\n");
        const std::vector<std::string> did =
            after_press(run_dialog("press 102\npick " + report_ + "\npress 2\n"));
        const std::string exec = "exec \"xdg-open\" " + scripted::quote(report_) + " -> started";
        ASSERT_FALSE(did.empty());
        if (std::string(value) == "0") {
            EXPECT_EQ(did.back(), "cursor arrow");
            EXPECT_NE(access(record_.c_str(), F_OK), 0);
        } else {
            EXPECT_EQ(did.back(), exec) << value;
            // The viewer runs on its own, so its record is waited for. The path stands there
            // unbroken up to the zero byte, despite its space and semicolon.
            EXPECT_EQ(await_file(record_), report_ + '\0' + "/dev/null\n/dev/null\n");
        }
        EXPECT_GT(drive::read_file(report_).size(), 0u);
    }
}

TEST_F(ToFileViewer, AViewerThatCannotStartIsToldAndTheReportStays) {
    drive::write_file(settings_file(), "[hooks]\nnotepad=1\n");
    const std::vector<std::string> did =
        after_press(run_dialog("press 102\npick " + report_ + "\nanswer IDOK\npress 2\n"));
    ASSERT_GE(did.size(), 2u);
    EXPECT_EQ(did[did.size() - 2], "exec \"xdg-open\" " + scripted::quote(report_) +
                                       " -> failed \"No such file or directory\"");
    EXPECT_EQ(did.back(),
              warning("The report\n" + report_ +
                      "\nis written, but the text viewer could not be found to show it."));
    EXPECT_NE(drive::read_file(report_).find("RESULTS of CHECK"), std::string::npos);
}

} // namespace
