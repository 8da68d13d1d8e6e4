// "RECORD 1" from the press to the bytes on disk, through the scripted backend.
#include "common/globals.h"
#include "platform/platform.h"
#include "platform/scripted/scripted_backend.h"
#include "record/data_file.h"
#include "record/file_checksum.h"
#include "resources/resources.h"
#include "tests/program_test.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Whether text has the stamp's shape: an English weekday, then the date and
// the time, where each 0 of the shape below stands for a digit.
bool is_stamp(const std::string& text) {
    // The lookup below is by exact, case-sensitive name, so a shortened or lower-case weekday is
    // no stamp.
    static const char* const WEEKDAYS[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                           "Thursday", "Friday", "Saturday"};
    static const std::string SHAPE = " 00/00/0000  00:00'00\"";
    // The first space ends the weekday and is itself the first character of SHAPE. In "Monday
    // 05/12/1994  09:06'08\"" it stands at 6, and the 28 characters less 6 give the 22 of SHAPE.
    const size_t space = text.find(' ');
    // The length is compared before the loop because the loop indexes text by SHAPE's length. It
    // also refuses anything missing or left over at the end.
    if (space == std::string::npos || text.size() - space != SHAPE.size() ||
        std::find(std::begin(WEEKDAYS), std::end(WEEKDAYS), text.substr(0, space)) ==
            std::end(WEEKDAYS))
        return false;
    // Only the shape is checked, not the values: "Monday 99/99/9999  99:99'99\"" would pass. That
    // lets the test accept whatever moment it runs at.
    for (size_t i = 0; i < SHAPE.size(); ++i) {
        const char c = text[space + i];
        // isdigit takes an unsigned char value; a plain char may be negative for a byte above 127,
        // which is undefined there.
        if (SHAPE[i] == '0' ? !isdigit(static_cast<unsigned char>(c)) : c != SHAPE[i])
            return false;
    }
    return true;
}

// These two are whole transcript lines, the script's answer included, so that contains and
// index_of can compare them exactly. The transcript shows a newline inside a message as a
// backslash and an n, hence the doubled backslashes.
const char NOT_FINISHED[] =
    "msgbox \"Datafile was not finished!\" \"WARNING:\" MB_OK|MB_ICONEXCLAMATION -> IDOK";
const char NO_GOOD[] = "msgbox \"Datafile is no good!\\n(not enough free space on\\ndestination-"
                       "drive)\" \"WARNING:\" MB_OK|MB_ICONEXCLAMATION -> IDOK";

class RecordRun : public ProgramTest {
  protected:
    // Hides the base's settings so that the tests calling it run with the finish sound on; the
    // beeps it leaves in the transcript mark the end of a run. A test that wants silence writes
    // the settings file itself.
    void settings(const std::string& lines) { ProgramTest::settings("finishsound=1\n" + lines); }

    // Builds the usual script: press RECORD 1, agree to the CRC question, pick the data file,
    // exit. crc must agree with the crcchange setting, because the question is asked only when
    // that is on and a script answer must meet its box. tail goes between the pick and the exit,
    // which is where an overwrite question, a cancel or a warning needs its lines.
    std::string record_script(const std::string& data_file, bool crc,
                              const std::string& tail = "") {
        return std::string("press 109\n") + (crc ? "answer IDYES\n" : "") + "pick " + data_file +
               "\n" + tail + "press 111\n";
    }
};

// The example tree: a 3-byte file and an empty file in a subdirectory.
void build_example_tree(const std::string& tree) {
    // The times are fixed because the data file stores them packed as DOS time and date. 09:06:08
    // gives 9*2048 + 6*32 + 8/2 = 18628, and 1994-12-05 gives 14*512 + 12*32 + 5 = 7557, with
    // years counted from 1980. EMPTY.DAT gives 36271 and 7548 in the same way.
    make_file(tree + "ABC.TXT", "abc", drive::utc(1994, 12, 5, 9, 6, 8));
    mkdir((tree + "SUB").c_str(), 0755);
    make_file(tree + "SUB/EMPTY.DAT", "", drive::utc(1994, 11, 28, 17, 45, 30));
}

// Runs the four combinations of the two flags and compares all the bytes except the stamp, which
// is checked by shape because it depends on the clock.
TEST_F(RecordRun, WritesTheDataFileByteForByte) {
    build_example_tree(tree_);
    // The walk follows the directory's own listing order, which the file system decides, so the
    // expected order of the entries is taken from the same listing.
    const bool abc_first = listing_order(tree_)[0] == "ABC.TXT";
    struct Case {
        bool crc;
        int recursion;
        // An entry is the path, the CRC when crcchange is on, the time, the date and the size.
        // 891568578 is the CRC-32 of "abc", and a file without bytes has CRC 0. Without recursion
        // SUB is not entered, so its file has no line.
        std::string abc, empty;
    } cases[] = {
        {true, 1, "ABC.TXT 891568578 18628 7557 3", "SUB/EMPTY.DAT 0 36271 7548 0"},
        {false, 1, "ABC.TXT 18628 7557 3", "SUB/EMPTY.DAT 36271 7548 0"},
        {true, 0, "ABC.TXT 891568578 18628 7557 3", ""},
        {false, 0, "ABC.TXT 18628 7557 3", ""},
    };
    for (const Case& c : cases) {
        settings("crcchange=" + std::to_string(c.crc) +
                 "\nrecursion=" + std::to_string(c.recursion) + "\n");
        const std::string data = root + "/data.use";
        // A data file left from the case before would bring up the overwrite question, for which
        // this script has no answer.
        unlink(data.c_str());
        const auto transcript = run(record_script(data, c.crc));
        std::string entries;
        const std::string abc = tree_ + c.abc + "\r\n";
        const std::string empty = c.empty.empty() ? "" : tree_ + c.empty + "\r\n";
        entries = abc_first ? abc + empty : empty + abc;
        const std::string bytes = read_file(data);
        // The first line is 12 characters and CR LF, so the stamp starts at offset 14 and runs to
        // the next CR LF.
        const size_t stamp_end = bytes.find("\r\n", 14);
        ASSERT_NE(stamp_end, std::string::npos);
        EXPECT_EQ(bytes.substr(0, 14), "ORVIK_TELMAR\r\n");
        EXPECT_TRUE(is_stamp(bytes.substr(14, stamp_end - 14))) << bytes.substr(14, stamp_end - 14);
        EXPECT_EQ(bytes.substr(stamp_end), "\r\n" + std::to_string(c.crc) + " " +
                                               std::to_string(c.recursion) + "\r\n" + tree_ +
                                               "\r\n" + entries)
            << "crc " << c.crc << " recursion " << c.recursion;
        // Both warnings about the data file begin with this text, so one prefix rules out either.
        for (const auto& line : transcript)
            EXPECT_EQ(line.rfind("msgbox \"Datafile", 0), std::string::npos) << line;
    }
}

// Checks the order of what the user sees during a run: hourglass, CANCEL caption, file name,
// cleared status, arrow, three beeps, and the old caption again.
TEST_F(RecordRun, RunsWithCancelCaptionHourglassAndFinishSound) {
    build_example_tree(tree_);
    settings("crcchange=0\n");
    const auto t = run(record_script(root + "/data.use", false));
    const size_t cancel = index_of(t, "text DIALOG_1 109 \"CANCEL\"");
    const size_t wait = index_of(t, "cursor wait");
    const size_t status = index_of(t, "text DIALOG_1 113 \"" + tree_ + "ABC.TXT\"");
    const size_t cleared = index_of(t, "text DIALOG_1 113 \"\"");
    const size_t arrow = index_of(t, "cursor arrow");
    const size_t beep = index_of(t, "beep -1");
    const size_t caption = index_of(t, "text DIALOG_1 109 \"RECORD 1\"");
    // index_of returns t.size() for a missing line. With caption known to be present, the chain of
    // comparisons below, each step less than the next, also shows that the earlier lines are
    // there.
    ASSERT_LT(caption, t.size());
    EXPECT_LT(wait, cancel);
    EXPECT_LT(cancel, status);
    EXPECT_LT(status, cleared);
    EXPECT_LT(cleared, arrow);
    EXPECT_LT(arrow, beep);
    EXPECT_EQ(t[beep + 1], "beep -1");
    EXPECT_EQ(t[beep + 2], "beep -1");
    EXPECT_LT(beep, caption);
    // The program ran in this process, so its global can be read after WinMain has returned.
    EXPECT_EQ(RunState, RUN_IDLE);
}

TEST_F(RecordRun, EmptyStartDirectoryGivesTheHeaderOnly) {
    settings("crcchange=0\n");
    const auto t = run(record_script(root + "/data.use", false));
    const std::string bytes = read_file(root + "/data.use");
    // The header is four lines: the format's name, the stamp, the two flags and the start
    // directory. An entry would add a fifth newline.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 4);
    // The settings leave recursion out, so the 1 in "0 1" is its default.
    EXPECT_TRUE(bytes.ends_with("\r\n0 1\r\n" + tree_ + "\r\n"));
    for (const auto& line : t)
        EXPECT_EQ(line.rfind("msgbox", 0), std::string::npos) << line;
}

// Backs out at each of the three questions before a recording. The run must not start, and the
// existing file must keep its contents.
TEST_F(RecordRun, RefusalsTouchNothing) {
    build_example_tree(tree_);
    const std::string data = root + "/data.use";
    const std::string other = root + "/other.use";
    make_file(other, "keep me");
    struct Case {
        const char* name;
        bool crc;
        std::string script;
        // A name picked in the dialog is remembered even when the overwrite is then refused, so
        // the last case expects other. The two earlier refusals leave the default name.
        std::string storage_after; // what the settings file holds at exit
    } cases[] = {
        {"No at the CRC question", true, "press 109\nanswer IDNO\npress 111\n", "1storage.use"},
        {"Cancel in the picker", false, "press 109\npick cancel\npress 111\n", "1storage.use"},
        {"Cancel at the overwrite question", false,
         "press 109\npick " + other + "\nanswer IDCANCEL\npress 111\n", other},
    };
    for (const Case& c : cases) {
        settings(std::string("crcchange=") + (c.crc ? "1" : "0") + "\n");
        // press 111 ends the program, which saves the settings; they can therefore be read back as
        // soon as run returns.
        const auto t = run(c.script);
        EXPECT_FALSE(contains(t, "text DIALOG_1 109 \"CANCEL\"")) << c.name;
        EXPECT_FALSE(contains(t, "cursor wait")) << c.name;
        EXPECT_EQ(access(data.c_str(), F_OK), -1) << c.name;
        EXPECT_EQ(read_file(other), "keep me") << c.name;
        EXPECT_NE(read_file(settings_file()).find("storage=" + c.storage_after), std::string::npos)
            << c.name;
    }
}

TEST_F(RecordRun, OverwriteAskedOnlyForAnExistingFileAfterThePicker) {
    build_example_tree(tree_);
    settings("crcchange=1\n");
    const std::string data = root + "/data.use";
    make_file(data, "old");
    // The picker is expected to open in the home folder, so HOME is set to a path that the test
    // knows. TearDown restores it.
    setenv("HOME", root.c_str(), 1);
    const auto t = run("press 109\nanswer IDYES\npick " + data + "\nanswer IDOK\npress 111\n");
    const size_t crc_question = index_of(
        t, "msgbox \"Computing CRC's may take some time.\\nProceed anyway???\" \"WARNING:\" "
           "MB_YESNO|MB_ICONASTERISK -> IDYES");
    const size_t picker = index_of(t, "filedlg \"Enter file to store information to\" in \"" +
                                          root + "\" name \"1storage.use\" -> \"" + data + "\"");
    const size_t overwrite =
        index_of(t, "msgbox \"File exists!\\nOverwrite?\" \"Warning\" MB_OKCANCEL|MB_ICONQUESTION "
                    "-> IDOK");
    // Showing that the last of the three is present makes the two comparisons below prove the
    // earlier two as well.
    ASSERT_LT(overwrite, t.size());
    EXPECT_LT(crc_question, picker);
    EXPECT_LT(picker, overwrite);
    EXPECT_EQ(read_file(data).rfind("ORVIK_TELMAR\r\n", 0), 0u);
}

// The data file holds the CRCs of files that other users may not read: a new
// one is the user's alone whatever the umask, and an existing one, written in
// place, keeps its mode.
TEST_F(RecordRun, ANewDataFileIsTheUsersAloneAndAnOldOneKeepsItsMode) {
    build_example_tree(tree_);
    settings("crcchange=1\n");
    const std::string data = root + "/data.use";
    struct stat status;
    // 0000 takes nothing away, so only the mode given at creation can produce 0600 there; the
    // other masks show that the result does not depend on them.
    for (const mode_t mask : {0000, 0002, 0022, 0077}) {
        SCOPED_TRACE(mask);
        unlink(data.c_str());
        // The umask belongs to the whole process, tests included, so it is put back right after
        // the run.
        const mode_t saved = umask(mask);
        run(record_script(data, true));
        umask(saved);
        ASSERT_EQ(stat(data.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
    }
    // 0644 differs from the mode of a new file, so a data file that was replaced or had its mode
    // reset would show.
    chmod(data.c_str(), 0644);
    // status still describes the file of the last round. The inode is kept before stat overwrites
    // it; the same number afterwards means that the file was written in place and not replaced by
    // a new one.
    const ino_t inode = status.st_ino;
    run(record_script(data, true, "answer IDOK\n"));
    ASSERT_EQ(stat(data.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    EXPECT_EQ(status.st_ino, inode);
    DataFileContents contents;
    EXPECT_EQ(read_data_file(data.c_str(), &contents), DataFileRead::ok);
}

// A tree of small files and one large one, so that a cancel can land in the
// middle of the large file's checksum.
class RecordCancel : public RecordRun {
  protected:
    void SetUp() override {
        RecordRun::SetUp();
        // Twelve read blocks leave room for a cancel at the tenth with part of the file still
        // unread.
        big_.resize(FILE_READ_BLOCK * 12);
        // The added i / 4096 shifts the pattern by one every 4096 bytes, so neighbouring stretches
        // differ and a skipped or repeated one is likely to change the CRC.
        for (size_t i = 0; i < big_.size(); ++i)
            big_[i] = static_cast<char>(i * 7 + i / 4096);
        make_file(tree_ + "BIG.BIN", big_);
        for (int i = 0; i < 5; ++i)
            make_file(tree_ + "small" + std::to_string(i), "abc");
        // Pump steps before the large file's checksum: one on entering the
        // directory, one per entry, one per block of each small file's CRC.
        order_ = listing_order(tree_);
        // With BIG.BIN third in the listing the count is 1 + 2 + 2 + 1 = 6: the directory, two
        // steps for each small file before it, and the step of BIG.BIN's own entry. It has to
        // follow the pump steps of the walk; a step more or less there moves the place where the
        // cancels land.
        steps_before_big_ = 1;
        for (const std::string& name : order_) {
            steps_before_big_ += 1;
            if (name == "BIG.BIN")
                break;
            steps_before_big_ += 1;
        }
        settings("crcchange=1\n");
    }

    std::string big_;
    std::vector<std::string> order_;
    int steps_before_big_ = 0;
};

// Presses button 109 a second time while the checksum runs, when it is the CANCEL button. The file
// under way must be finished and recorded whole, and nothing after it.
TEST_F(RecordCancel, CancelDuringALargeChecksumFinishesThatFileOnly) {
    const std::string data = root + "/data.use";
    // Ten of the twelve blocks, so the press falls inside the checksum and not at a border between
    // two files.
    const int cancel_at = steps_before_big_ + 10; // 10 blocks into the file
    const auto t = run(record_script(
        data, true, "wait " + std::to_string(cancel_at) + "\npress 109\nanswer IDOK\n"));
    DataFileContents contents;
    ASSERT_EQ(read_data_file(data.c_str(), &contents), DataFileRead::ok);
    const size_t big_at =
        static_cast<size_t>(std::find(order_.begin(), order_.end(), "BIG.BIN") - order_.begin());
    // The entries come in listing order and stop with BIG.BIN: if it is at index 2, there are
    // three.
    ASSERT_EQ(contents.entries.size(), big_at + 1);
    const FileEntry& big = contents.entries.back();
    EXPECT_EQ(big.path, tree_ + "BIG.BIN");
    // The expected CRC is computed over all twelve blocks; a checksum broken off at the cancel
    // would not match it.
    EXPECT_EQ(big.crc, crc32(0, reinterpret_cast<const Bytef*>(big_.data()),
                             static_cast<uInt>(big_.size())));
    EXPECT_EQ(big.size, static_cast<int64_t>(big_.size()));
    const std::string bytes = read_file(data);
    EXPECT_TRUE(bytes.ends_with("\r\n"));
    const size_t pressed = index_of(t, "> press 109 (pump step " + std::to_string(cancel_at) + ")");
    const size_t beep = index_of(t, "beep -1");
    const size_t warning = index_of(t, NOT_FINISHED);
    ASSERT_LT(warning, t.size());
    EXPECT_LT(pressed, beep);
    EXPECT_LT(beep, warning);
    // A cancel is no write error, so the warning about free space must stay away.
    EXPECT_FALSE(contains(t, NO_GOOD));
}

// Only the beginning of the message, to be compared as a prefix, since the rest depends on the
// path and the reason.
const char SETTINGS_NOT_SAVED[] = "msgbox \"The settings could not be saved:";

// A file-size limit stands for a full disk: writes past it fail, and the
// program lives on to tell it (the settings at exit too).
TEST_F(RecordRun, FullDiskIsReportedAfterAWalkThatVisitsEveryFile) {
    build_example_tree(tree_);
    settings("crcchange=0\n");
    drive::DriveOptions options;
    // The limit holds for every file the child writes, the settings file too. That is why the
    // script has two IDOK answers: one for the data file's warning and one for the settings at
    // exit.
    options.file_size_limit = 64; // not even the whole header
    const drive::Exit e = drive(
        "press 109\npick " + root + "/data.use\nanswer IDOK\npress 111\nanswer IDOK\n", options);
    ASSERT_EQ(e.status, 0) << e.err;
    const std::vector<std::string> t = drive::lines_of(e.out);
    // The names in the status line show that the walk went on to both files although the writing
    // had already failed.
    EXPECT_TRUE(contains(t, "text DIALOG_1 113 \"" + tree_ + "ABC.TXT\"")) << e.out;
    EXPECT_TRUE(contains(t, "text DIALOG_1 113 \"" + tree_ + "SUB/EMPTY.DAT\""));
    EXPECT_LT(index_of(t, "beep -1"), index_of(t, NO_GOOD));
    EXPECT_LT(index_of(t, NO_GOOD), t.size());
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back().rfind(SETTINGS_NOT_SAVED, 0), 0u) << e.out;
    // The part that fitted stays on disk: the file ends exactly at the limit and is not removed.
    EXPECT_EQ(std::filesystem::file_size(root + "/data.use"), 64u);
}

// Cancels a run whose writes also fail. The three IDOK answers are for the cancel's warning, the
// write error's warning and the unsaved settings at exit, in that order.
TEST_F(RecordCancel, BothWarningsComeInTheirOrder) {
    drive::DriveOptions options;
    options.file_size_limit = 64;
    const drive::Exit e =
        drive("press 109\nanswer IDYES\npick " + root + "/data.use\nwait " +
                  std::to_string(steps_before_big_ + 3) +
                  "\npress 109\nanswer IDOK\nanswer IDOK\npress 111\nanswer IDOK\n",
              options);
    ASSERT_EQ(e.status, 0) << e.err;
    const std::vector<std::string> t = drive::lines_of(e.out);
    const size_t first = index_of(t, NOT_FINISHED);
    const size_t second = index_of(t, NO_GOOD);
    ASSERT_LT(second, t.size()) << e.out;
    EXPECT_LT(first, second);
}

TEST_F(RecordRun, DataFileThatCannotBeCreatedIsNamedAndNothingIsWalked) {
    build_example_tree(tree_);
    settings("crcchange=0\n");
    // The parent folder does not exist, so creating the file fails with the system's own reason,
    // which the message must carry. The file is not there, so no overwrite question comes and the
    // one IDOK answers the message.
    const std::string data = root + "/missing/data.use";
    const auto t = run("press 109\npick " + data + "\nanswer IDOK\npress 111\n");
    EXPECT_TRUE(contains(t, "msgbox \"The data file\\n" + data +
                                "\\ncannot be written:\\nNo such file or directory\" \"WARNING:\" "
                                "MB_OK|MB_ICONEXCLAMATION -> IDOK"));
    EXPECT_FALSE(contains(t, "text DIALOG_1 109 \"CANCEL\""));
    EXPECT_FALSE(contains(t, "text DIALOG_1 113 \"" + tree_ + "ABC.TXT\""));
    // Nothing may stand between the two cursor lines: the hourglass goes as soon as the file
    // cannot be opened, with no caption change and no walk.
    EXPECT_EQ(t[index_of(t, "cursor wait") + 1], "cursor arrow");
}

// The data file must be a regular file: a FIFO whose reader stops reading
// would stop the window with it, and a device keeps nothing.
TEST_F(RecordRun, DataFileThatIsNoRegularFileIsRefusedWithoutHanging) {
    build_example_tree(tree_);
    settings("crcchange=0\n");
    const std::string fifo = root + "/pipe.use";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string data;
        // Without a reader, a plain open for writing would wait for one. With a reader the open
        // can succeed, so there only the check of the file's type can refuse it.
        bool reader; // someone has the FIFO open for reading, and never reads
    } cases[] = {
        {"a FIFO without a reader", fifo, false},
        {"a FIFO whose reader does not read", fifo, true},
        {"a device", "/dev/null", false},
    };
    for (const Case& c : cases) {
        // O_NONBLOCK lets the reading side open at once instead of waiting for a writer.
        const int reader = c.reader ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        // The path exists in all three cases, so the first IDOK agrees to overwrite and the second
        // closes the refusal.
        const auto t = run("press 109\npick " + c.data + "\nanswer IDOK\nanswer IDOK\npress 111\n");
        if (reader >= 0)
            close(reader);
        EXPECT_TRUE(contains(t, "msgbox \"The data file\\n" + c.data +
                                    "\\ncannot be written:\\nNot a regular file\" \"WARNING:\" "
                                    "MB_OK|MB_ICONEXCLAMATION -> IDOK"))
            << c.name;
        EXPECT_FALSE(contains(t, "text DIALOG_1 109 \"CANCEL\"")) << c.name;
    }
    // The refused FIFO must still be a FIFO, neither removed nor replaced by a regular file.
    struct stat st;
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Whatever the settings file holds for the two flags, the header holds 0 or 1.
TEST_F(RecordRun, HeaderHoldsFlagsAsZeroOrOne) {
    build_example_tree(tree_);
    // Neither value is 0, so both count as on: the CRC question is asked, and the header must say
    // "1 1" and not "-1 7".
    settings("crcchange=-1\nrecursion=7\n");
    const std::string data = root + "/data.use";
    run(record_script(data, true));
    const std::vector<std::string> lines = drive::lines_of(read_file(data));
    ASSERT_GE(lines.size(), 3u);
    // lines_of splits at the newline only, so the CR of the line end stays on the text.
    EXPECT_EQ(lines[2], "1 1\r");
}

// The data file is created before the tree is walked, so the walk meets it. Only its path is
// checked, since its size is still changing while it is recorded.
TEST_F(RecordRun, DataFileInsideTheTreeIsRecordedLikeAnyOther) {
    build_example_tree(tree_);
    settings("crcchange=0\nrecursion=0\n");
    const std::string data = tree_ + "inside.use";
    run(record_script(data, false));
    DataFileContents contents;
    ASSERT_EQ(read_data_file(data.c_str(), &contents), DataFileRead::ok);
    std::vector<std::string> paths;
    for (const FileEntry& e : contents.entries)
        paths.push_back(e.path);
    EXPECT_TRUE(contains(paths, data));
    EXPECT_TRUE(contains(paths, tree_ + "ABC.TXT"));
}

// A link at the chosen data file leads the recording only when the user owns
// it. Another user's link, in a folder they may write into, is refused with
// its name before anything is asked or walked, and what it leads to is
// neither written nor made.
TEST_F(RecordRun, OnlyTheUsersOwnLinkLeadsTheDataFile) {
    build_example_tree(tree_);
    settings("crcchange=0\n");
    const std::string target = root + "/target.use";
    const std::string own = root + "/own.use";
    // The target does not exist yet, so the link dangles: no overwrite question is asked, and the
    // recording makes the target through the link.
    symlink(target.c_str(), own.c_str());
    run(record_script(own, false));
    DataFileContents contents;
    EXPECT_EQ(read_data_file(target.c_str(), &contents), DataFileRead::ok);
    struct stat status;
    // lstat looks at the link itself, which must not have been replaced by a regular file.
    ASSERT_EQ(lstat(own.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    // Giving the link to another user below needs root.
    if (!drive::running_as_root())
        return;

    const std::string precious = root + "/root-only";
    const std::string made = root + "/made-by-root";
    const std::string theirs = root + "/their.use";
    // The first target exists and must not be overwritten; the second does not and must not be
    // created.
    for (const std::string& leads_to : {precious, made}) {
        SCOPED_TRACE(leads_to);
        drive::write_file(precious, "precious");
        unlink(theirs.c_str());
        symlink(leads_to.c_str(), theirs.c_str());
        lchown(theirs.c_str(), 65534, 65534);
        // The single IDOK closes the refusal. Even for the existing target there is no overwrite
        // question before it.
        const auto t = run(record_script(theirs, false, "answer IDOK\n"));
        EXPECT_TRUE(contains(t, "msgbox \"The data file\\n" + theirs +
                                    "\\ncannot be written:\\nthe symbolic link\\n" + theirs +
                                    "\\nbelongs to another user and is not followed.\" "
                                    "\"WARNING:\" MB_OK|MB_ICONEXCLAMATION -> IDOK"))
            << drive::joined(t);
        EXPECT_FALSE(contains(t, "text DIALOG_1 109 \"CANCEL\""));
        EXPECT_EQ(drive::read_file(precious), "precious");
        EXPECT_NE(access(made.c_str(), F_OK), 0);
    }
}

TEST_F(RecordRun, PassesOverLinksFifosSocketsAndDevices) {
    build_example_tree(tree_);
    mkfifo((tree_ + "fifo").c_str(), 0644);
    symlink((tree_ + "ABC.TXT").c_str(), (tree_ + "link-to-file").c_str());
    // This link leads back to the start directory; a walk that followed it would go round in a
    // loop and record the files again.
    symlink(tree_.c_str(), (tree_ + "SUB/loop").c_str());
    symlink("SUB", (tree_ + "link-to-dir").c_str());
    mknod((tree_ + "null").c_str(), S_IFCHR | 0666, makedev(1, 3)); // refused unless root
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string sock_path = tree_ + "sock";
    // A socket address holds only a short path. If the test's folder has a longer one, the case
    // runs without the socket and the other kinds are still checked.
    if (sock_path.size() < sizeof address.sun_path) {
        memcpy(address.sun_path, sock_path.c_str(), sock_path.size() + 1);
        bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    settings("crcchange=1\n");
    const std::string data = root + "/data.use";
    run(record_script(data, true));
    close(sock);
    DataFileContents contents;
    ASSERT_EQ(read_data_file(data.c_str(), &contents), DataFileRead::ok);
    std::vector<std::string> paths;
    for (const FileEntry& e : contents.entries)
        paths.push_back(e.path);
    // Sorted because the listing order differs between file systems. The comparison is of the
    // whole list, so a followed link or a repeated entry fails it.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{tree_ + "ABC.TXT", tree_ + "SUB/EMPTY.DAT"}));
}

TEST_F(RecordRun, AwkwardNamesAndDeepTreesStayWellFormed) {
    // Each name holds something that could break a line of the data file: a separator, a line end,
    // the backslash, or bytes that are not text in UTF-8.
    const std::vector<std::string> names = {"with space", "tab\there", "new\nline", "back\\slash",
                                            "\xff\xfe not utf-8"};
    for (const std::string& n : names)
        make_file(tree_ + n, n);
    std::string deep = tree_;
    // Two hundred levels of three characters each, "d0/" to "d9/" over and over, add 600
    // characters to the path, so neither the depth nor the length may be cut short.
    for (int level = 0; level < 200; ++level) {
        deep += 'd';
        deep += std::to_string(level % 10);
        deep += '/';
        mkdir(deep.c_str(), 0755);
    }
    make_file(deep + "bottom", "x");
    settings("crcchange=0\n");
    const std::string data = root + "/data.use";
    run(record_script(data, false));
    DataFileContents contents;
    ASSERT_EQ(read_data_file(data.c_str(), &contents), DataFileRead::ok);
    // Five awkward names and the file at the bottom.
    EXPECT_EQ(contents.entries.size(), 6u);
    std::vector<std::string> paths;
    for (const FileEntry& e : contents.entries)
        paths.push_back(e.path);
    for (const std::string& n : names)
        EXPECT_TRUE(contains(paths, tree_ + n)) << n;
    EXPECT_TRUE(contains(paths, deep + "bottom"));
    const std::string bytes = read_file(data);
    // Four header lines and six entries make ten newlines. The newline inside "new\nline" must
    // therefore not be written as it is, or there would be eleven, while reading the file back
    // still gives the true name.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 4 + 6);
}

} // namespace

namespace {

class RecordGaps : public RecordRun {};

// The end shared by the expected messages: the closing quote, the caption, the buttons and the
// script's answer.
const char GAP_BOX_END[] = "\" \"WARNING:\" MB_OK|MB_ICONEXCLAMATION -> IDOK";

TEST_F(RecordGaps, StartDirectoryThatCannotBeListedIsNamedWithItsReason) {
    struct Case {
        std::string startdir;
        std::string reason;
    } cases[] = {
        {tree_ + "missing/", "No such file or directory"},
        {tree_ + "file/", "Not a directory"},
    };
    make_file(tree_ + "file", "x");
    for (const auto& c : cases) {
        // Written directly because the fixture's settings would set the tree as the start
        // directory, and because these runs need no finish sound.
        drive::write_file(settings_file(),
                          "[korvalin]\nfinishsound=0\ncrcchange=0\nstartdir=" + c.startdir + "\n");
        const std::string data = root + "/data.use";
        // Without an old data file there is no overwrite question, so the one IDOK in the script
        // is left for the message.
        unlink(data.c_str());
        const auto t = run(record_script(data, false, "answer IDOK\n"));
        EXPECT_TRUE(contains(t, "msgbox \"The start directory\\n" + c.startdir +
                                    "\\ncannot be listed:\\n" + c.reason + GAP_BOX_END))
            << drive::joined(t);
        // The header is written as always; no entry follows it.
        EXPECT_EQ(drive::lines_of(read_file(data)).size(), 4u);
    }
}

TEST_F(RecordGaps, UnreadableDirectoriesAndFilesAreCountedAndTheFirstNamed) {
    make_file(tree_ + "A.TXT", "a");
    make_file(tree_ + "SECRET.TXT", "s");
    // The mode is taken away after the contents are written. The name, time and size stay
    // available through the folder, so only the CRC needs what is refused.
    chmod((tree_ + "SECRET.TXT").c_str(), 0);
    mkdir((tree_ + "CLOSED").c_str(), 0);
    mkdir((tree_ + "OPEN").c_str(), 0755);
    make_file(tree_ + "OPEN/B.TXT", "b");
    drive::write_file(settings_file(),
                      "[korvalin]\nfinishsound=0\ncrcchange=1\nstartdir=" + tree_ + "\n");
    const std::string data = root + "/data.use";
    drive::DriveOptions options;
    // Root is refused nothing by permissions, so the run is a child process under another user.
    // This comes after all files are made, since with root it gives the whole test directory to
    // that user.
    options.user = drive::as_plain_user(root);
    const drive::Exit e = drive(record_script(data, true, "answer IDOK\n"), options);
    ASSERT_EQ(e.status, 0) << e.err << e.out;
    const std::vector<std::string> t = drive::lines_of(e.out);
    const std::string expected = "msgbox \"Not all of the tree could be read:\\n"
                                 "1 directory could not be listed in full\\n"
                                 "1 file could not be read for the CRC\\n\\n";
    size_t found = 0;
    for (const std::string& line : t)
        if (line.rfind(expected, 0) == 0)
            ++found;
    // Both gaps belong in a single box, shown once, with a count for each kind.
    ASSERT_EQ(found, 1u) << e.out;
    for (const std::string& line : t)
        if (line.rfind(expected, 0) == 0) {
            // The first path of each kind is named with its reason, in the same line that holds
            // the counts.
            EXPECT_NE(line.find(tree_ + "CLOSED/ (Permission denied)"), std::string::npos);
            EXPECT_NE(line.find(tree_ + "SECRET.TXT (Permission denied)"), std::string::npos);
        }
    // The unreadable file keeps its line, with the CRC of no bytes.
    const std::string recorded = read_file(data);
    // The size behind the 0 is left out of the search, and so are the time and date, which depend
    // on when the test ran.
    EXPECT_NE(recorded.find(tree_ + "SECRET.TXT 0 "), std::string::npos) << recorded;
    // The folder that can be read is recorded as usual; the refused ones do not end the walk.
    EXPECT_NE(recorded.find(tree_ + "OPEN/B.TXT "), std::string::npos);
}

} // namespace
