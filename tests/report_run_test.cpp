// "To File" in the results dialog of a real comparison, through korvalin-drive:
// the report on disk, the question before replacing it, and the viewer.
#include "platform/scripted/scripted_backend.h"
#include "tests/program_test.h"
#include "tests/stand_in.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string RULE(67, '=');

std::string replace_question(const char* answer) {
    return std::string("msgbox \"File exists!\\nOverwrite?\" \"Warning\" "
                       "MB_OKCANCEL|MB_ICONQUESTION -> ") +
           answer;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A recorded tree of which one file has since gone and one is new.
class ReportRun : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        data_ = root + "/1STORAGE.USE";
        report_ = root + "/my report; 1.txt";
        make_file(tree_ + "keep.txt", "kept");
        make_file(tree_ + "gone.txt", "gone");
        settings("finishsound=0\n");
        run("press 109\npick " + data_ + "\npress 111\n");
        unlink((tree_ + "gone.txt").c_str());
        make_file(tree_ + "new.txt", "new", drive::utc(2000, 1, 2, 3, 4, 58));
    }

    // Compares, runs tail in the results dialog, goes back and exits.
    drive::Exit compare(const std::string& tail, const drive::DriveOptions& options = {}) {
        return drive("press 110\npick " + data_ + "\n" + tail + "press 104\npress 111\n", options);
    }
    std::string to_file(const std::string& answers = "") const {
        return "press 102\npick " + report_ + "\n" + answers;
    }

    std::string data_;
    std::string report_;
};

TEST_F(ReportRun, ToFileWritesTheReportAndAsksBeforeReplacingIt) {
    const drive::Exit e = compare(to_file() + to_file("answer IDCANCEL\n") +
                                  "dblclick 101 0\nanswer IDYES\n" + to_file("answer IDOK\n"));
    ASSERT_EQ(e.status, 0) << e.err << e.out;
    // No question at the first press; one at each press after it.
    EXPECT_EQ(count_of(e.out, "msgbox \"File exists!"), 2u) << e.out;
    EXPECT_NE(e.out.find(replace_question("IDCANCEL")), std::string::npos);
    EXPECT_NE(e.out.find(replace_question("IDOK")), std::string::npos);
    EXPECT_EQ(e.out.find("exec "), std::string::npos) << "notepad is 0 by default";

    const std::vector<std::string> lines = crlf_lines(drive::read_file(report_));
    ASSERT_GT(lines.size(), 30u);
    EXPECT_EQ(lines[0], RULE);
    EXPECT_EQ(lines[1], "RESULTS of CHECK for CHANGES in  " + tree_ + " :");
    EXPECT_EQ(lines[2], RULE);
    // The list as it stood at the last press: the new file deleted from the
    // dialog, while the details still say what the comparison found.
    EXPECT_EQ(lines[4], "Deleted " + tree_ + "new.txt");
    EXPECT_EQ(lines[5], "Deleted: " + tree_ + "gone.txt");
    EXPECT_EQ(lines[7], "Results In Detail:");
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + 9, lines.begin() + 16),
        (std::vector<std::string>{tree_ + "new.txt", "File is new", "02/01/00 03:04'58\" 3 bytes",
                                  "", tree_ + "gone.txt", "File has been removed", ""}));
    EXPECT_EQ(lines[16], RULE);
    const std::string stamp = crlf_lines(drive::read_file(data_))[1];
    EXPECT_EQ(lines[17], "The file 1STORAGE.USE was created " + stamp);
    EXPECT_EQ(lines[18].rfind("Compare to 1STORAGE.USE was done  ", 0), 0u) << lines[18];
    EXPECT_EQ(lines[19], "You have been comparing           Date Time Size ");
    EXPECT_EQ(lines[20], "and checked for:                  New & Deleted files");
    EXPECT_EQ(lines[21], "in " + tree_ + " and below");
    EXPECT_EQ(lines[22], RULE);
}

// A name with a line end, one that holds the four characters of that line
// end's escape, one with a C1 control (CSI, which a terminal obeys), one
// with a lone byte 0x9B (CSI to an 8-bit terminal) and one with a
// right-to-left override (which shows "evil\u202Etxt.exe" as "evilexe.txt")
// are shown apart and harmless on the status line, in the list, in the
// question and in the report.
TEST_F(ReportRun, LookAlikeNamesAndC1ControlsAreShownApartEverywhere) {
    const std::vector<std::string> names = {"two\nlines", "two\\012lines",
                                            "csi\xc2\x9b"
                                            "2J",
                                            "lone\x9b"
                                            "2J",
                                            "evil\xe2\x80\xaetxt.exe"};
    const std::vector<std::string> shown = {"two\\012lines", "two\\\\012lines",
                                            "csi\\302\\233"
                                            "2J",
                                            "lone\\233"
                                            "2J",
                                            "evil\\342\\200\\256txt.exe"};
    for (const std::string& name : names)
        make_file(tree_ + name, "x");
    std::string script;
    // The new files' lines, then the gone file's.
    for (size_t i = 0; i <= names.size(); ++i)
        script += "dblclick 101 " + std::to_string(i) + "\nanswer IDNO\n";
    const drive::Exit e = compare(script + to_file());
    ASSERT_EQ(e.status, 0) << e.err << e.out;
    const std::vector<std::string> report = crlf_lines(drive::read_file(report_));
    for (const std::string& text : shown) {
        const std::string path = tree_ + text;
        EXPECT_NE(e.out.find("text DIALOG_1 113 " + scripted::quote(path)), std::string::npos)
            << e.out;
        std::string list_line = " ";
        list_line += scripted::quote("New: " + path);
        list_line += '\n';
        EXPECT_NE(e.out.find(list_line), std::string::npos) << e.out;
        EXPECT_NE(e.out.find("msgbox " + scripted::quote(path) + " \"Delete this file?\""),
                  std::string::npos)
            << e.out;
        EXPECT_EQ(std::count(report.begin(), report.end(), "New: " + path), 1) << text;
        EXPECT_EQ(std::count(report.begin(), report.end(), path), 1) << text;
    }
    for (const std::string& line : report) {
        EXPECT_EQ(line.find('\x9b'), std::string::npos) << line;
        EXPECT_EQ(line.find("\xe2\x80\xae"), std::string::npos) << line;
    }
}

class ReportViewer : public ReportRun {
  protected:
    void SetUp() override {
        ReportRun::SetUp();
        stand_ins_ = std::make_unique<StandInFolder>(root);
    }
    void TearDown() override {
        stand_ins_.reset();
        ReportRun::TearDown();
    }
    void notepad(const std::string& value) {
        settings("finishsound=0\n[hooks]\nnotepad=" + value + "\n");
    }
    std::unique_ptr<StandInFolder> stand_ins_;
};

TEST_F(ReportViewer, NotepadStartsTheViewerOnTheReportWithoutAShell) {
    install_stand_in(stand_ins_->bin + "/xdg-open");
    for (const char* value : {"0", "1"}) {
        notepad(value);
        const drive::Exit e = compare(to_file(std::string(value) == "1" ? "answer IDOK\n" : ""));
        ASSERT_EQ(e.status, 0) << e.err << e.out;
        const std::string exec = "exec \"xdg-open\" \"" + report_ + "\" -> started";
        if (std::string(value) == "0") {
            EXPECT_EQ(e.out.find("exec "), std::string::npos) << e.out;
        } else {
            EXPECT_NE(e.out.find(exec), std::string::npos) << e.out;
            // One argument, byte for byte: a shell would have cut it at the
            // blanks and run what follows the ";".
            EXPECT_EQ(await_file(stand_ins_->record), report_ + '\0' + "/dev/null\n/dev/null\n");
        }
        EXPECT_EQ(drive::read_file(report_).rfind(RULE, 0), 0u);
    }
}

TEST_F(ReportViewer, AViewerThatCannotStartIsToldAndTheReportStays) {
    notepad("1");
    const drive::Exit e = compare(to_file("answer IDOK\n"));
    ASSERT_EQ(e.status, 0) << e.err << e.out;
    EXPECT_NE(e.out.find("exec \"xdg-open\" \"" + report_ +
                         "\" -> failed \"No such file or directory\"\n"
                         "msgbox \"The report\\n" +
                         report_ +
                         "\\nis written, but the text viewer could not be found to show it.\" "
                         "\"WARNING:\" MB_OK|MB_ICONEXCLAMATION -> IDOK"),
              std::string::npos)
        << e.out;
    EXPECT_EQ(drive::read_file(report_).rfind(RULE, 0), 0u);
}

TEST_F(ReportRun, AFolderTheUserMayNotWriteIsToldAndNothingWritten) {
    const std::string locked = root + "/locked";
    mkdir(locked.c_str(), 0755);
    drive::DriveOptions options;
    options.user = drive::as_plain_user(root);
    chmod(locked.c_str(), 0555);
    report_ = locked + "/report.txt";
    const drive::Exit e = compare(to_file("answer IDOK\n"), options);
    ASSERT_EQ(e.status, 0) << e.err << e.out;
    EXPECT_NE(e.out.find("msgbox \"The report\\n" + report_ +
                         "\\ncannot be written:\\nPermission denied\" \"WARNING:\" "
                         "MB_OK|MB_ICONEXCLAMATION -> IDOK"),
              std::string::npos)
        << e.out;
    EXPECT_NE(access(report_.c_str(), F_OK), 0);
}

// A full disk while the report is written leaves the earlier report whole.
TEST_F(ReportRun, AFileSizeLimitIsToldAndTheEarlierReportLeftWhole) {
    drive::write_file(report_, "old");
    drive::DriveOptions options;
    options.file_size_limit = 1000;
    const drive::Exit e = compare(to_file("answer IDOK\nanswer IDOK\n"), options);
    ASSERT_EQ(e.status, 0) << e.err << e.out;
    EXPECT_NE(e.out.find("msgbox \"The report\\n" + report_ +
                         "\\nwas not written completely:\\nFile too large\\nThe earlier report "
                         "is left as it was.\""),
              std::string::npos)
        << e.out;
    EXPECT_EQ(drive::read_file(report_), "old");
}

// Where the user may write the report but not its folder, the report is
// written in place; a write that fails then leaves its first part.
TEST_F(ReportRun, InAFolderTheUserMayNotWriteTheReportIsWrittenInPlace) {
    const std::string locked = root + "/locked";
    mkdir(locked.c_str(), 0755);
    report_ = locked + "/report.txt";
    drive::write_file(report_, "old");
    drive::DriveOptions options;
    options.user = drive::as_plain_user(root);
    chmod(locked.c_str(), 0555);
    drive::Exit e = compare(to_file("answer IDOK\n"), options);
    ASSERT_EQ(e.status, 0) << e.err << e.out;
    EXPECT_EQ(drive::read_file(report_).rfind(RULE, 0), 0u) << e.out;

    options.file_size_limit = 1000;
    e = compare(to_file("answer IDOK\nanswer IDOK\n"), options);
    ASSERT_EQ(e.status, 0) << e.err << e.out;
    EXPECT_NE(e.out.find("msgbox \"The report\\n" + report_ +
                         "\\nwas not written completely:\\nFile too large\\nThe file holds only "
                         "the first part of the report.\""),
              std::string::npos)
        << e.out;
    EXPECT_EQ(drive::read_file(report_).size(), 1000u);
    EXPECT_EQ(listing_order(locked), (std::vector<std::string>{"report.txt"}));
}

} // namespace
