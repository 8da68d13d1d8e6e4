// "COMPARE to 1" from the press to the results dialog, through the scripted
// backend, on trees the tests record and then change.
#include "compare/changes_file.h"
#include "platform/dialog_model.h"
#include "platform/platform.h"
#include "platform/scripted/scripted_backend.h"
#include "record/data_file.h"
#include "resources/resources.h"
#include "tests/program_test.h"
#include "text/path_escape.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr int64_t T0 = 1583317230; // 2020-03-04 10:20:30 UTC

// The lines the results list was filled with, in order.
std::vector<std::string> list_lines(const std::vector<std::string>& transcript) {
    // Lines are taken from "list DIALOG_3 101 reset" on, up to the first line that is no add, so
    // an add made later, such as the one that puts a "Deleted ..." line back after a removal, is
    // not counted as part of the filling.
    const std::string add = "list DIALOG_3 101 add ";
    std::vector<std::string> lines;
    bool filling = false;
    for (const std::string& line : transcript) {
        // A second reset found while filling just keeps the flag set. The text kept is what stands
        // between the first quote and the closing one: from `list DIALOG_3 101 add 0 "New: /t/a"`
        // comes `New: /t/a`. The transcript's own escaping stays in it, so a backslash is still
        // doubled.
        if (line == "list DIALOG_3 101 reset")
            filling = true;
        else if (filling && line.rfind(add, 0) == 0)
            lines.push_back(line.substr(line.find('"') + 1, line.size() - line.find('"') - 2));
        else if (filling)
            break;
    }
    return lines;
}

// Sets access and modification time to a whole second. With AT_SYMLINK_NOFOLLOW a link would get
// the time itself, not the file it leads to.
void set_time(const std::string& path, int64_t mtime) {
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Uses lstat, so a dangling link counts as existing. Tests that put a link in a file's place rely
// on this: the name is there, whatever it leads to.
bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A scripted backend that keeps a copy of the changes file as it stands when
// the results dialog opens or a message box is shown.
class CapturingBackend : public scripted::ScriptedBackend {
  public:
    using ScriptedBackend::ScriptedBackend;
    std::string changes; // the changes file's bytes, the last time it was seen
    bool seen = false;

    // The copy is taken before the base class handles the dialog, so nothing done in answer to the
    // dialog can have altered or removed the file yet.
    void dialog_shown(layer::Dialog* dialog) override {
        capture();
        ScriptedBackend::dialog_shown(dialog);
    }
    int message_box(layer::Dialog* owner, const char* text, const char* caption,
                    UINT style) override {
        // Taken before the box is answered. This is how the changes file of a run that ends in "No
        // changes!" can be looked at, as no results dialog opens there.
        capture();
        return ScriptedBackend::message_box(owner, text, caption, style);
    }

  private:
    // When the file is not there, the bytes of the last sighting are kept. The copy therefore
    // outlives the file, which the program has removed by the time a test gets to compare the two.
    void capture() {
        const std::string path = changes_file_path();
        if (exists(path)) {
            changes = drive::read_file(path);
            seen = true;
        }
    }
};

// The transcript line of a box includes the answer it got, so this text matches only where the
// script had an "answer IDOK" for the box.
const char NO_CHANGES[] = "msgbox \"No changes!\" \"\" MB_OK|MB_ICONEXCLAMATION -> IDOK";
const char INVALID[] = "msgbox \"Invalid file\" \"\" MB_OK|MB_ICONHAND -> IDOK";

// Fixture for comparisons: record() presses button 109 to write a data file of the tree, the test
// changes the tree and the settings, and compare() presses button 110 and returns the transcript.
// The program runs inside the test process through WinMain, except where a test calls drive() to
// run it as a child under another user or a file-size limit.
class CompareRun : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // The data file lies beside the tree and not in it; inside, it would be a new file to the
        // comparison that reads it.
        data_ = root + "/data.use";
    }

    // The settings: the tree, no sound, and the given lines.
    void settings(const std::string& lines) { ProgramTest::settings("finishsound=0\n" + lines); }

    // Records the tree into data_ with or without CRCs.
    void record(bool crc, int recursion = 1) {
        // A recording with CRCs brings up one more question, hence the extra "answer IDYES". The
        // old data file is unlinked first, so the check at the end proves that this recording
        // wrote one. That ASSERT leaves only this helper: the calling test goes on after a
        // failure.
        settings("crcchange=" + std::to_string(crc) + "\nrecursion=" + std::to_string(recursion) +
                 "\n");
        unlink(data_.c_str());
        run(std::string("press 109\n") + (crc ? "answer IDYES\n" : "") + "pick " + data_ +
            "\npress 111\n");
        ASSERT_TRUE(exists(data_));
    }

    // The six checks as settings lines, in the order new, deleted, time,
    // date, size, crc.
    static std::string checks(const std::string& six) {
        // The position in the string picks the key, and the character itself becomes the value:
        // "001110" gives timechange, datechange and sizechange 1 and the other three 0. The string
        // must hold six characters, as each position is read.
        static const char* const keys[] = {"newfiles",   "deletedfiles", "timechange",
                                           "datechange", "sizechange",   "crcchange"};
        std::string lines;
        for (size_t i = 0; i < 6; ++i)
            lines += std::string(keys[i]) + "=" + six[i] + "\n";
        return lines;
    }

    // Presses "COMPARE to 1", picks data_, then the rest of the script; Exit
    // at the end. The transcript, with the changes file as it was seen.
    std::vector<std::string> compare(const std::string& tail, std::string* changes = nullptr) {
        // Button 110 starts the comparison and reads "CANCEL" while it runs, so a tail with "wait
        // N" and "press 110" cancels it at pump step N. A tail must deal with whatever the run
        // brings up: "press 104" to leave the results dialog, or "answer IDOK" for "No changes!".
        // The closing "press 111" then ends the main window.
        return run_capturing("press 110\npick " + data_ + "\n" + tail + "press 111\n", changes);
    }

    std::vector<std::string> run_capturing(const std::string& script, std::string* changes) {
        // The backend is made afresh for each run, so its transcript and its copy of the changes
        // file belong to this run alone.
        CapturingBackend backend(scripted::parse_script(script), nullptr);
        const std::string error =
            run_with(backend, [] { WinMain(program_instance(), nullptr, "", 0); });
        // An action left over means that the program ended before the script did, for example
        // because an expected box was not shown. These are EXPECTs since a function that returns a
        // value cannot use ASSERT; the transcript is returned after a failure too.
        EXPECT_EQ(error, "") << drive::joined(backend.transcript());
        EXPECT_EQ(backend.actions_left(), 0u) << drive::joined(backend.transcript());
        if (changes)
            *changes = backend.changes;
        return backend.transcript();
    }

    // The data file that record() writes and compare() picks; several tests write it by hand
    // instead, to give it contents that a recording would not have.
    std::string data_;
};

// ---------------------------------------------------------------------------
// What each check finds
// ---------------------------------------------------------------------------

class CompareChecks : public CompareRun {
  protected:
    // Builds a tree with one file for each kind of change: recorded with CRCs first, changed
    // afterwards. The names say what happens to each file, and same.txt is left alone so that a
    // check listing too much is noticed.
    void SetUp() override {
        CompareRun::SetUp();
        const std::map<std::string, std::string> files = {
            {"same.txt", "same"},    {"touched.txt", "touch"},      {"dated.txt", "date"},
            {"appended.txt", "app"}, {"rewritten.txt", "rewrite1"}, {"gone.txt", "gone"},
            {"old-name.txt", "old"}, {".profile", "prof"},
        };
        for (const auto& [name, data] : files)
            make_file(tree_ + name, data, T0);
        // The recording must come before the changes below, and it needs CRCs, or the comparison
        // would ask its CRC question and the scripts have no answer for it.
        record(true);
        recorded_order_ = recorded_names();

        // T0 is 10:20:30, so an hour more changes the time of day and leaves the date, while 86400
        // seconds more change the date and leave the time of day. This keeps the time check and
        // the date check apart.
        set_time(tree_ + "touched.txt", T0 + 3600); // another hour, the same day
        set_time(tree_ + "dated.txt", T0 + 86400);  // the same hour, another day
        // Differs in everything at once: size 3 becomes 8, the contents change, and 90000 seconds
        // more move both the date and the time of day.
        make_file(tree_ + "appended.txt", "appended", T0 + 86400 + 3600);
        // Eight bytes before and after, and T0 put back: nothing but the CRC can tell this file
        // from the recorded one.
        make_file(tree_ + "rewritten.txt", "rewrite2", T0); // same size, old time
        unlink((tree_ + "gone.txt").c_str());
        make_file(tree_ + "added.txt", "new", T0);
        // The comparison goes by path, so a rename appears as two lines: old-name.txt deleted and
        // new-name.txt new, although the contents are the same.
        rename((tree_ + "old-name.txt").c_str(), (tree_ + "new-name.txt").c_str());
        // Four bytes as before, but other contents and a minute later on the same day, which gives
        // "CRC/Time:" and neither size nor date.
        make_file(tree_ + ".profile", "PROF", T0 + 60);
    }

    std::vector<std::string> recorded_names() {
        // Reads the names from the data file itself, since the deleted files are listed in the
        // order they were recorded in, and the directory can no longer give that order once files
        // are gone.
        DataFileContents contents;
        EXPECT_EQ(read_data_file(data_.c_str(), &contents), DataFileRead::ok);
        std::vector<std::string> names;
        for (const FileEntry& e : contents.entries)
            names.push_back(e.path.substr(tree_.size()));
        return names;
    }

    // The expected list: lines of the files found by the walk in listing
    // order, then those of the deleted files in recorded order.
    std::vector<std::string> expected(const std::map<std::string, std::string>& lines) {
        // Directory order is up to the file system, so the expected order is worked out from the
        // tree as it stands. Only the top level is listed, which is enough as this fixture makes
        // no subdirectories.
        std::vector<std::string> out;
        for (const std::string& name : listing_order(tree_))
            if (lines.count(name))
                out.push_back(lines.at(name) + " " + tree_ + name);
        // The exists() test leaves out recorded files that are still there; they have had their
        // line in the first loop, and touched.txt, for one, would otherwise be expected twice.
        for (const std::string& name : recorded_order_)
            if (lines.count(name) && !exists(tree_ + name))
                out.push_back(lines.at(name) + " " + tree_ + name);
        return out;
    }

    // Names relative to the tree, in the order of the data file; filled by SetUp() and used for
    // the second half of the expected list.
    std::vector<std::string> recorded_order_;
};

// Each check is run alone and then all six together against the same tree and data file, which a
// comparison does not change. appended.txt has a line of its own under four single checks, yet
// with all of them on it gets one line that joins the kinds: "CRC/Date/Time/Size:".
TEST_F(CompareChecks, EachCheckAloneAndAllTogetherGiveTheirLines) {
    struct Case {
        // A name missing from the map must not be listed under these checks, since the whole list
        // is compared and not just searched.
        std::string checks; // new, deleted, time, date, size, crc
        std::map<std::string, std::string> lines;
    } cases[] = {
        {"100000", {{"added.txt", "New:"}, {"new-name.txt", "New:"}}},
        {"010000", {{"gone.txt", "Deleted:"}, {"old-name.txt", "Deleted:"}}},
        {"001000", {{"touched.txt", "Time:"}, {"appended.txt", "Time:"}, {".profile", "Time:"}}},
        {"000100", {{"dated.txt", "Date:"}, {"appended.txt", "Date:"}}},
        {"000010", {{"appended.txt", "Size:"}}},
        {"000001", {{"appended.txt", "CRC:"}, {"rewritten.txt", "CRC:"}, {".profile", "CRC:"}}},
        {"111111",
         {{"added.txt", "New:"},
          {"new-name.txt", "New:"},
          {"gone.txt", "Deleted:"},
          {"old-name.txt", "Deleted:"},
          {"touched.txt", "Time:"},
          {"dated.txt", "Date:"},
          {"appended.txt", "CRC/Date/Time/Size:"},
          {"rewritten.txt", "CRC:"},
          {".profile", "CRC/Time:"}}},
    };
    for (const Case& c : cases) {
        // The tree and the data file stay as SetUp() left them; from case to case only the
        // settings differ.
        settings(checks(c.checks));
        const auto t = compare("press 104\n");
        EXPECT_EQ(list_lines(t), expected(c.lines)) << c.checks << "\n" << drive::joined(t);
        EXPECT_FALSE(exists(changes_file_path())) << c.checks;
    }
}

// The results list names the kinds of change but no figures. This reads the copy of the changes
// file taken while the dialog was open, and checks the recorded and current numbers stored there.
TEST_F(CompareChecks, ChangesFileCarriesTheNumbersTheListDoesNotShow) {
    settings(checks("111111"));
    std::string changes;
    compare("press 104\n", &changes);
    const ChangesFileContents contents = parse_changes_file(changes);
    EXPECT_FALSE(contents.incomplete);
    EXPECT_EQ(contents.startdir, tree_);
    // The first CR LF stands right after the start directory, at offset tree_.size(), so the
    // directory has the first line to itself and no bare line feed ends it.
    EXPECT_EQ(changes.find("\r\n"), tree_.size()); // CR LF line ends
    std::map<std::string, ChangesEntry> by_name;
    for (const ChangesEntry& e : contents.entries)
        by_name[e.path.substr(tree_.size())] = e;
    // 2020-03-04 is date 20580; 10:20:30 is time 21135; a day later 20581,
    // an hour later 23183.
    const ChangesEntry& appended = by_name.at("appended.txt");
    // One letter for each check that found a difference, in an order of its own: the list shows
    // the same entry as "CRC/Date/Time/Size:".
    EXPECT_EQ(appended.keys, "ctds");
    // Pairs of recorded and current values for date, time and size. Dates are packed as (year -
    // 1980) * 512 + month * 32 + day: 40 * 512 + 3 * 32 + 4 = 20580. Times are hour * 2048 +
    // minute * 32 + second / 2: 20480 + 640 + 15 = 21135. A day later adds 1 to the date, an hour
    // later 2048 to the time, giving 20581 and 23183.
    EXPECT_EQ(appended.values, (ChangedValues{20580, 20581, 21135, 23183, 3, 8}));
    const ChangesEntry& added = by_name.at("added.txt");
    EXPECT_EQ(added.keys, "n");
    // A new file has no recorded side, so just its current values are checked: T0's date and time,
    // and the three bytes of "new".
    EXPECT_EQ(added.values.current_date, 20580);
    EXPECT_EQ(added.values.current_time, 21135);
    EXPECT_EQ(added.values.current_size, 3);
    EXPECT_EQ(by_name.at("gone.txt").keys, "u");
    // Deleted entries come after every changed and new entry.
    size_t first_deleted = contents.entries.size();
    // first_deleted starts past the end and drops to the index of the first deleted entry. From
    // then on an entry of another kind has a higher index and fails the check, which is how a
    // wrong order shows up.
    for (size_t i = 0; i < contents.entries.size(); ++i)
        if (contents.entries[i].kind == ChangesKind::DELETED) {
            first_deleted = std::min(first_deleted, i);
        } else {
            EXPECT_LT(i, first_deleted) << contents.entries[i].path;
        }
}

TEST_F(CompareChecks, CrcOffComputesNoChecksumAndFindsNoContentChange) {
    // The data file does hold CRCs here; it is the setting that is off. rewritten.txt kept its
    // size and time, so it could be listed only if its contents had been read.
    settings(checks("001110"));
    const auto t = compare("press 104\n");
    for (const std::string& line : list_lines(t)) {
        EXPECT_EQ(line.find("CRC"), std::string::npos) << line;
        EXPECT_EQ(line.find("rewritten.txt"), std::string::npos) << line;
    }
}

TEST_F(CompareRun, CrcOffComputesNoChecksumEvenOfAnUnreadableFile) {
    make_file(tree_ + "secret", "s", T0);
    record(true);
    // Mode 0 does not keep root from reading a file, so the comparison runs in a child as a plain
    // user. The recording above needs the file's CRC and therefore comes before the chmod.
    chmod((tree_ + "secret").c_str(), 0);
    settings(checks("111110"));
    drive::DriveOptions options;
    options.user = drive::as_plain_user(root);
    // The script answers one box. A message about an unreadable file would take that answer and
    // leave "No changes!" without one.
    const drive::Exit e = drive("press 110\npick " + data_ + "\nanswer IDOK\npress 111\n", options);
    ASSERT_EQ(e.status, 0) << e.err << e.out;
    // Reading the file would have been told as a gap before "No changes!".
    EXPECT_NE(e.out.find(NO_CHANGES), std::string::npos) << e.out;
    EXPECT_EQ(e.out.find("could not be read"), std::string::npos) << e.out;
}

// ---------------------------------------------------------------------------
// The CRC question and the header's values
// ---------------------------------------------------------------------------

TEST_F(CompareRun, DataFileWithoutCrcsAsksAndYesComparesWithoutCrc) {
    // Both versions have three bytes and the time T0, so without a CRC check there is nothing to
    // find, and "No changes!" proves that the check was left out after the Yes.
    make_file(tree_ + "a.txt", "one", T0);
    record(false);
    make_file(tree_ + "a.txt", "two", T0); // only the contents differ
    settings(checks("111111"));
    const auto t = compare("answer IDYES\nanswer IDOK\n");
    const size_t question = index_of(t, "msgbox \"No CRC-information in changes-file.\\nContinue "
                                        "anyway?\" \"\" MB_YESNO|MB_ICONQUESTION -> IDYES");
    ASSERT_LT(question, t.size()) << drive::joined(t);
    // "cursor wait" marks the start of the run, so the question must have been asked before any
    // work began.
    EXPECT_LT(question, index_of(t, "cursor wait"));
    EXPECT_TRUE(contains(t, NO_CHANGES)) << drive::joined(t);
    // Box 107 keeps its tick, and that is what is saved.
    EXPECT_FALSE(contains(t, "check DIALOG_1 107 0"));
    // Going on without CRCs holds for this run; the saved setting is still the user's own choice
    // of 1.
    EXPECT_NE(read_file(settings_file()).find("crcchange=1"), std::string::npos);
}

TEST_F(CompareRun, NoAtTheCrcQuestionLeavesEverythingAsItWas) {
    const std::string elsewhere = root + "/elsewhere/";
    mkdir(elsewhere.c_str(), 0755);
    make_file(tree_ + "a.txt", "one", T0);
    record(false);
    // The settings file is written whole here, because settings() would name the tree as start
    // directory. With another directory in it, taking over the one from the data file would show,
    // both in the window and in the saved settings.
    drive::write_file(settings_file(),
                      "[korvalin]\nfinishsound=0\nstartdir=" + elsewhere + "\n" + checks("111111"));
    const auto t = compare("answer IDNO\n");
    // After a No the transcript has no wait cursor, no "CANCEL" caption and no change of the
    // directory shown, so the run did not start, and the changes file was not left behind.
    EXPECT_FALSE(contains(t, "cursor wait"));
    EXPECT_FALSE(contains(t, "text DIALOG_1 110 \"CANCEL\""));
    EXPECT_FALSE(contains(t, "text DIALOG_1 112 \"" + tree_ + "\""));
    EXPECT_NE(read_file(settings_file()).find("startdir=" + elsewhere + "\n"), std::string::npos);
    EXPECT_FALSE(exists(changes_file_path()));
}

// Notes whether the changes file exists when the path line is set.
class PathLineBackend : public CapturingBackend {
  public:
    using CapturingBackend::CapturingBackend;
    std::vector<bool> changes_file_then; // at each text of the path line

    void text_changed(layer::Dialog* dialog, layer::Control* control) override {
        if (std::string(dialog->source->name) == "DIALOG_1" && control->source->id == 112)
            changes_file_then.push_back(exists(changes_file_path()));
        CapturingBackend::text_changed(dialog, control);
    }
};

// The data file's start directory is taken and shown before the wait cursor
// and the changes file; a changes file that cannot be made leaves it in place.
TEST_F(CompareRun, TheDataFilesStartDirectoryShowsBeforeTheWaitAndTheChangesFile) {
    const std::string elsewhere = root + "/elsewhere/";
    mkdir(elsewhere.c_str(), 0755);
    make_file(tree_ + "a.txt", "a", T0);
    record(false);
    const std::string target = root + "/target";
    make_file(target, "keep", T0);
    for (const bool refused : {false, true}) {
        if (refused)
            symlink(target.c_str(), changes_file_path().c_str());
        drive::write_file(settings_file(), "[korvalin]\nfinishsound=0\nstartdir=" + elsewhere +
                                               "\n" + checks("110000"));
        PathLineBackend backend(
            scripted::parse_script("press 110\npick " + data_ + "\nanswer IDOK\npress 111\n"),
            nullptr);
        const std::string error =
            run_with(backend, [] { WinMain(program_instance(), nullptr, "", 0); });
        const auto& t = backend.transcript();
        ASSERT_EQ(error, "") << drive::joined(t);
        const size_t shown = index_of(t, "text DIALOG_1 112 \"" + tree_ + "\"");
        ASSERT_LT(shown, t.size()) << refused << drive::joined(t);
        EXPECT_EQ(t[shown + 1], "cursor wait") << refused << drive::joined(t);
        // At the start, and as the data file's start directory is shown.
        if (!refused) {
            EXPECT_EQ(backend.changes_file_then, (std::vector<bool>{false, false}));
        }
        EXPECT_NE(read_file(settings_file()).find("startdir=" + tree_ + "\n"), std::string::npos)
            << refused;
    }
    EXPECT_EQ(read_file(target), "keep");
}

TEST_F(CompareRun, HeaderFlagsOtherThanZeroAndOneReadAsOne) {
    // In the entry written below, the numbers after the path are CRC, time, date and size. 21135
    // and 20580 are T0's, and the size 1 fits "b", so the wrong CRC of 1 is the one difference
    // that can list the file. As the file lies in sub, being listed also proves that the walk went
    // down into it.
    mkdir((tree_ + "sub").c_str(), 0755);
    make_file(tree_ + "sub/b.txt", "b", T0);
    // crc 5: the entries carry a CRC, so the question is not asked; the CRC
    // recorded here is wrong, so the file is listed. recursion 7: the walk
    // enters sub.
    drive::write_file(data_, "ORVIK_TELMAR\r\nMonday 01/01/2024  00:00'00\"\r\n5 7\r\n" + tree_ +
                                 "\r\n" + tree_ + "sub/b.txt 1 21135 20580 1\r\n");
    settings(checks("000001"));
    const auto t = compare("press 104\n");
    EXPECT_FALSE(contains(t, "msgbox \"No CRC-information in changes-file.\\nContinue "
                             "anyway?\" \"\" MB_YESNO|MB_ICONQUESTION -> IDYES"));
    EXPECT_EQ(list_lines(t), (std::vector<std::string>{"CRC: " + tree_ + "sub/b.txt"}));
}

TEST_F(CompareRun, RecursionComesFromTheDataFileNotFromTheOptions) {
    mkdir((tree_ + "sub").c_str(), 0755);
    make_file(tree_ + "top.txt", "t", T0);
    make_file(tree_ + "sub/in.txt", "i", T0);
    // The option is set to the opposite of what was recorded, so following the wrong one of the
    // two fails in both rounds.
    for (int recorded : {0, 1}) {
        record(false, recorded);
        make_file(tree_ + "sub/new.txt", "n", T0);
        make_file(tree_ + "top-new.txt", "n", T0);
        settings(checks("110000") + "recursion=" + std::to_string(1 - recorded) + "\n");
        const auto t = compare("press 104\n");
        std::vector<std::string> lines = list_lines(t);
        std::sort(lines.begin(), lines.end());
        // Recorded without recursion, sub/new.txt must not be listed, and sub/in.txt was never
        // recorded, so it is not reported as deleted either. With recursion the line for
        // sub/new.txt goes in front, as "sub/" sorts before "top-".
        std::vector<std::string> want = {"New: " + tree_ + "top-new.txt"};
        if (recorded)
            want.insert(want.begin(), "New: " + tree_ + "sub/new.txt");
        EXPECT_EQ(lines, want) << "recursion " << recorded;
        // Both new files must go before the next round, or its recording would take them in and
        // they would no longer be new.
        unlink((tree_ + "sub/new.txt").c_str());
        unlink((tree_ + "top-new.txt").c_str());
    }
}

// ---------------------------------------------------------------------------
// Skipped names, dot names, awkward names
// ---------------------------------------------------------------------------

// The comparison passes over its own changes file and the settings file in
// use, even inside the tree it walks, and over nothing else: a changed file
// named like the settings file and a new one named like the changes file,
// wherever they are, are listed, at any number of threads.
TEST_F(CompareRun, OnlyTheProgramsOwnFilesArePassedOverNotTheirNames) {
    config_dir = tree_ + "config";
    mkdir(config_dir.c_str(), 0700);
    setenv("XDG_CONFIG_HOME", config_dir.c_str(), 1);
    const std::string temp = tree_ + "temp";
    mkdir(temp.c_str(), 0700);
    setenv("TEMP", temp.c_str(), 1);
    mkdir((tree_ + "quillent.ini").c_str(), 0755); // a directory of that name is walked
    make_file(tree_ + "quillent.ini/inside.txt", "i", T0);
    mkdir((tree_ + "shared").c_str(), 0755);
    make_file(tree_ + "shared/quillent.ini", "recorded", T0);
    make_file(tree_ + "shared/~_-FEM-_", "recorded", T0);
    mkdir((tree_ + "gone").c_str(), 0755);
    make_file(tree_ + "gone/quillent.ini", "recorded", T0);
    record(true);
    // The settings file in use was recorded too, and changes at every exit.
    ASSERT_NE(read_file(data_).find(config_dir + "/quillent.ini "), std::string::npos);

    make_file(tree_ + "shared/quillent.ini", "changed by another user", T0);
    make_file(tree_ + "shared/~_-FEM-_", "recorded", T0 + 3600);
    mkdir((tree_ + "sub").c_str(), 0755);
    make_file(tree_ + "sub/~_-FEM-_", "new", T0);
    make_file(tree_ + "sub/quillent.ini", "new", T0);
    unlink((tree_ + "gone/quillent.ini").c_str());
    make_file(tree_ + "quillent.ini/new.txt", "x", T0);
    const std::vector<std::string> want = {"CRC/Size: " + tree_ + "shared/quillent.ini",
                                           "Deleted: " + tree_ + "gone/quillent.ini",
                                           "New: " + tree_ + "quillent.ini/new.txt",
                                           "New: " + tree_ + "sub/quillent.ini",
                                           "New: " + tree_ + "sub/~_-FEM-_",
                                           "Time: " + tree_ + "shared/~_-FEM-_"};
    for (const char* threads : {"1", "8"}) {
        setenv("KORVALIN_THREADS", threads, 1);
        settings(checks("111111"));
        std::string changes;
        const auto t = compare("press 104\n", &changes);
        // The changes file was in the tree while the walk went through it.
        EXPECT_EQ(changes.find(temp), std::string::npos) << changes;
        std::vector<std::string> lines = list_lines(t);
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, want) << threads << " threads\n" << drive::joined(t);
        EXPECT_FALSE(exists(temp + "/~_-FEM-_"));
    }
}

// A settings file that is a link to a file in the tree is that file.
TEST_F(CompareRun, TheSettingsFileInUseIsKnownThroughItsLink) {
    mkdir((tree_ + "dotfiles").c_str(), 0755);
    make_file(tree_ + "dotfiles/quillent.ini", "", T0);
    unlink(settings_file().c_str());
    ASSERT_EQ(symlink((tree_ + "dotfiles/quillent.ini").c_str(), settings_file().c_str()), 0);
    record(false);
    settings(checks("111110"));
    const auto t = compare("answer IDOK\n");
    EXPECT_TRUE(contains(t, NO_CHANGES)) << drive::joined(t);
}

// Names that start with a dot get no special treatment: a file in a dot directory and one at the
// top are recorded, then found changed, gone or new. Both runs are children here, so the program's
// own start and end are covered along with the comparison.
TEST_F(CompareRun, DotFilesAreRecordedAndComparedThroughKorvalinDrive) {
    mkdir((tree_ + ".config").c_str(), 0755);
    make_file(tree_ + ".config/app.conf", "a=1", T0);
    make_file(tree_ + ".bashrc", "alias", T0);
    settings(checks("111111"));
    drive::Exit e = drive("press 109\nanswer IDYES\npick " + data_ + "\npress 111\n");
    ASSERT_EQ(e.status, 0) << e.err << e.out;
    const std::string recorded = read_file(data_);
    EXPECT_NE(recorded.find(tree_ + ".bashrc "), std::string::npos) << recorded;
    EXPECT_NE(recorded.find(tree_ + ".config/app.conf "), std::string::npos) << recorded;

    // Same size and time as before, so the change from "a=1" to "a=2" is found by the CRC alone.
    make_file(tree_ + ".config/app.conf", "a=2", T0);
    unlink((tree_ + ".bashrc").c_str());
    make_file(tree_ + ".new", "n", T0);
    e = drive("press 110\npick " + data_ + "\npress 104\npress 111\n");
    ASSERT_EQ(e.status, 0) << e.err << e.out;
    const auto lines = list_lines(drive::lines_of(e.out));
    EXPECT_EQ(lines.size(), 3u) << e.out;
    // The changed file and the new one come in directory order, which is not known here, so they
    // are only looked for. The deleted file is bound to be last.
    EXPECT_TRUE(contains(lines, "CRC: " + tree_ + ".config/app.conf")) << e.out;
    EXPECT_TRUE(contains(lines, "New: " + tree_ + ".new")) << e.out;
    EXPECT_EQ(lines.back(), "Deleted: " + tree_ + ".bashrc") << e.out;
}

TEST_F(CompareRun, NamesWithControlBytesAreShownOnOneLineAndDeletedByTheirRealPath) {
    const std::string newline = tree_ + "two\nlines";
    const std::string blanks = tree_ + "with  two blanks";
    record(false);
    make_file(newline, "x", T0);
    make_file(blanks, "x", T0);
    settings(checks("100000"));
    const auto t = compare("dblclick 101 0\nanswer IDYES\ndblclick 101 1\nanswer IDYES\n"
                           "press 104\n");
    // The transcript quotes a backslash as \\: the list shows \012.
    EXPECT_TRUE(contains(t, "text DIALOG_1 113 \"" + tree_ + "two\\\\012lines\""))
        << drive::joined(t);
    std::vector<std::string> lines = list_lines(t);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"New: " + tree_ + "two\\\\012lines",
                                               "New: " + tree_ + "with  two blanks"}));
    EXPECT_TRUE(contains(
        t,
        "msgbox \"" + tree_ +
            "two\\\\012lines\" \"Delete this file?\" MB_YESNO|MB_DEFBUTTON2|MB_ESCAPENO -> IDYES"));
    EXPECT_FALSE(exists(newline));
    EXPECT_FALSE(exists(blanks));
}

// ---------------------------------------------------------------------------
// The results dialog's actions
// ---------------------------------------------------------------------------

TEST_F(CompareRun, DeleteFromTheListThenHeyOnTheSameLine) {
    make_file(tree_ + "keep.txt", "k", T0);
    make_file(tree_ + "recorded-gone.txt", "g", T0);
    record(false);
    unlink((tree_ + "recorded-gone.txt").c_str());
    make_file(tree_ + "a.txt", "a", T0);
    settings(checks("110000"));
    const std::string hey = "msgbox \"Delete a file that is\\nalready deleted?\\nHow very "
                            "interesting!\" \"Hey!\" MB_OK -> IDOK";
    const auto t = compare("dblclick 101 0\nanswer IDNO\ndblclick 101 0\nanswer IDYES\n"
                           "dblclick 101 0\nanswer IDOK\ndblclick 101 1\nanswer IDOK\n"
                           "press 104\n");
    const std::string question =
        "msgbox \"" + tree_ +
        "a.txt\" \"Delete this file?\" MB_YESNO|MB_DEFBUTTON2|MB_ESCAPENO -> ";
    const size_t no = index_of(t, question + "IDNO");
    const size_t yes = index_of(t, question + "IDYES");
    ASSERT_LT(yes, t.size()) << drive::joined(t);
    EXPECT_LT(no, yes);
    EXPECT_EQ(t[yes + 1], "list DIALOG_3 101 delete 0");
    EXPECT_EQ(t[yes + 2], "list DIALOG_3 101 insert 0 \"Deleted " + tree_ + "a.txt\"");
    EXPECT_EQ(t[yes + 4], hey); // the replaced line
    EXPECT_EQ(t[yes + 6], hey); // a file recorded as deleted
    EXPECT_FALSE(exists(tree_ + "a.txt"));
    EXPECT_TRUE(exists(tree_ + "keep.txt"));
}

// Esc on the delete question answers No; the "Hey!" box, with its one OK
// button, takes Esc as OK, as every box with such a button does.
TEST_F(CompareRun, EscOnTheDeleteQuestionAnswersNoAndDeletesNothing) {
    make_file(tree_ + "keep.txt", "k", T0);
    make_file(tree_ + "recorded-gone.txt", "g", T0);
    record(false);
    unlink((tree_ + "recorded-gone.txt").c_str());
    make_file(tree_ + "a.txt", "a", T0);
    settings(checks("110000"));
    const auto t = compare("dblclick 101 0\nescape\ndblclick 101 1\nescape\npress 104\n");
    const size_t no = index_of(t, "msgbox \"" + tree_ +
                                      "a.txt\" \"Delete this file?\" "
                                      "MB_YESNO|MB_DEFBUTTON2|MB_ESCAPENO -> IDNO (Esc)");
    ASSERT_LT(no, t.size()) << drive::joined(t);
    EXPECT_EQ(t[no + 1], "> dblclick 101 1");
    EXPECT_EQ(t[no + 2], "msgbox \"Delete a file that is\\nalready deleted?\\nHow very "
                         "interesting!\" \"Hey!\" MB_OK -> IDOK (Esc)");
    EXPECT_EQ(t[no + 3], "> press 104");
    EXPECT_TRUE(exists(tree_ + "a.txt"));
}

TEST_F(CompareRun, ARemovalThatFailsIsToldAndTheLineStays) {
    mkdir((tree_ + "locked").c_str(), 0755);
    record(false);
    make_file(tree_ + "locked/new.txt", "n", T0);
    // Removing a file takes write permission on its directory, not on the file. With mode 0555 the
    // walk can still list and enter the directory, while the removal fails. Root would not be
    // stopped by this, hence the plain user.
    chmod((tree_ + "locked").c_str(), 0555);
    settings(checks("100000"));
    drive::DriveOptions options;
    options.user = drive::as_plain_user(root);
    const drive::Exit e = drive("press 110\npick " + data_ +
                                    "\ndblclick 101 0\nanswer IDYES\nanswer IDOK\n"
                                    "press 104\npress 111\n",
                                options);
    ASSERT_EQ(e.status, 0) << e.err << e.out;
    EXPECT_NE(e.out.find("msgbox \"The file\\n" + tree_ +
                         "locked/new.txt\\ncannot be deleted:\\nPermission denied\" \"WARNING:\" "
                         "MB_OK|MB_ICONEXCLAMATION -> IDOK"),
              std::string::npos)
        << e.out;
    // The transcript shows no change to the list: a line is replaced only once its file has really
    // been removed.
    EXPECT_EQ(e.out.find("list DIALOG_3 101 delete"), std::string::npos);
    EXPECT_TRUE(exists(tree_ + "locked/new.txt"));
}

// A backend that changes the tree while the question "Delete this file?" is
// open, as another user can while the user reads it, and then answers.
class ChangingAtTheQuestion : public CapturingBackend {
  public:
    // The change is a callable run at the moment of the question. It may capture a test's local
    // variables by reference, as long as those outlive the run.
    ChangingAtTheQuestion(const std::string& script, std::function<void()> change)
        : CapturingBackend(scripted::parse_script(script), nullptr), change_(std::move(change)) {}
    int message_box(layer::Dialog* owner, const char* text, const char* caption,
                    UINT style) override {
        // The change is made before the base class answers, so it falls between the comparison
        // that listed the file and the removal that the Yes asks for. Boxes with another caption,
        // such as the warning that follows, do not set it off.
        if (std::string(caption) == "Delete this file?")
            change_();
        return CapturingBackend::message_box(owner, text, caption, style);
    }

  private:
    std::function<void()> change_;
};

TEST_F(CompareRun, ADeleteWhosePathNoLongerLeadsToTheListedFileIsRefusedAndTheLineStays) {
    // secret/ stands for a folder of root's that the user never chose; shared/
    // for a folder of the tree that another user may write to.
    const std::string secret = root + "/secret/";
    const std::string shared = tree_ + "shared/";
    const std::string victim = shared + "victim";
    const std::string moved = root + "/moved";
    mkdir(secret.c_str(), 0700);
    mkdir(shared.c_str(), 0777);
    record(false);
    settings(checks("100000"));
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string reason; // as the message gives it
        std::string kept;   // what must still be there
    };
    const Case cases[] = {
        {"its folder swapped for a link",
         [&] {
             // The new link is made without the final slash: "shared/" names a directory, and a
             // link cannot be created under such a name.
             rename(shared.c_str(), moved.c_str());
             symlink(secret.c_str(), (tree_ + "shared").c_str());
         },
         "A folder of its path has been replaced by a symbolic link.", secret + "victim"},
        // Made beside it and renamed over it, so it cannot take the freed inode.
        {"another file in its place",
         [&] {
             // In this case the path still names a regular file in the right folder. What gives it
             // away is that it is not the file the comparison saw.
             make_file(victim + ".new", "other", T0);
             rename((victim + ".new").c_str(), victim.c_str());
         },
         "Another file stands in its place since the comparison.", victim},
        {"a link in its place",
         [&] {
             symlink((secret + "victim").c_str(), (victim + ".new").c_str());
             rename((victim + ".new").c_str(), victim.c_str());
         },
         "Another file stands in its place since the comparison.", secret + "victim"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Brings back the starting state after whatever the case before did. A link named shared
        // is unlinked first; on a real folder that call simply fails. The order matters, because
        // remove_tree gets the name with its final slash, which through a link would lead into
        // secret/.
        drive::remove_tree(moved);
        unlink((tree_ + "shared").c_str());
        drive::remove_tree(shared);
        mkdir(shared.c_str(), 0777);
        make_file(victim, "new in the tree", T0);
        // The file that a removal through a swapped folder would hit. It has the same name as the
        // listed one, so a path that is merely followed again finds it.
        make_file(secret + "victim", "root's own", T0);
        ChangingAtTheQuestion backend("press 110\npick " + data_ +
                                          "\ndblclick 101 0\nanswer IDYES\nanswer IDOK\n"
                                          "press 104\npress 111\n",
                                      c.change);
        const std::string error =
            run_with(backend, [] { WinMain(program_instance(), nullptr, "", 0); });
        const auto& t = backend.transcript();
        ASSERT_EQ(error, "") << drive::joined(t);
        EXPECT_TRUE(contains(t, "msgbox \"The file\\n" + victim + "\\ncannot be deleted:\\n" +
                                    c.reason + "\" \"WARNING:\" MB_OK|MB_ICONEXCLAMATION -> IDOK"))
            << drive::joined(t);
        // Refused means that nothing happened at all: the line is not replaced, the file that now
        // stands at the path is kept, and so is the one in secret/.
        EXPECT_FALSE(contains(t, "list DIALOG_3 101 delete 0"));
        EXPECT_TRUE(exists(c.kept));
        EXPECT_TRUE(exists(secret + "victim"));
    }
}

// A backend that, when the results dialog opens, sends it what a script
// cannot: the Enter key, and a double click while no line is selected.
class EnterAndBareDoubleClick : public CapturingBackend {
  public:
    using CapturingBackend::CapturingBackend;
    void dialog_shown(layer::Dialog* dialog) override {
        // Only the results dialog gets these messages, and before the base class sees it, so they
        // come ahead of the script's first action there. The double click is a WM_COMMAND with the
        // control's number and LBN_DBLCLK, sent while no line is selected.
        if (std::string(dialog->source->name) == "DIALOG_3") {
            layer::user_key(dialog, VK_RETURN);
            layer::post_message(dialog, WM_COMMAND, 101, MAKELPARAM(0, LBN_DBLCLK));
        }
        CapturingBackend::dialog_shown(dialog);
    }
};

TEST_F(CompareRun, EnterAndADoubleClickWithoutASelectionDoNothingEscActsAsBack) {
    record(false);
    make_file(tree_ + "a.txt", "a", T0);
    settings(checks("100000"));
    // "press 103" asks for help and "press 2" is what Esc sends. The script has no answer for a
    // delete question, and a.txt must still be there at the end, so a question raised by Enter or
    // by the bare double click would not go unnoticed.
    EnterAndBareDoubleClick backend(
        scripted::parse_script("press 110\npick " + data_ + "\npress 103\npress 2\npress 111\n"),
        nullptr);
    const std::string error =
        run_with(backend, [] { WinMain(program_instance(), nullptr, "", 0); });
    const auto& t = backend.transcript();
    ASSERT_EQ(error, "") << drive::joined(t);
    EXPECT_TRUE(contains(t, "help HELP_KEY \"Results\"")) << drive::joined(t);
    const size_t end = index_of(t, "end DIALOG_3 1");
    ASSERT_LT(end + 2, t.size());
    EXPECT_EQ(t[end - 1], "> press 2");
    EXPECT_EQ(t[end + 1], "text DIALOG_1 113 \"\"");
    ASSERT_LT(end + 6, t.size());
    // The main window still took the script's last action after the results dialog had closed, so
    // Esc ended one dialog and not both.
    EXPECT_EQ(t[end + 6], "> press 111"); // Esc did not end the program
    EXPECT_TRUE(exists(tree_ + "a.txt"));
}

TEST_F(CompareRun, TheDeleteKeyOnALineAsksAsADoubleClickDoes) {
    make_file(tree_ + "keep.txt", "k", T0);
    record(false);
    make_file(tree_ + "a.txt", "a", T0);
    settings(checks("110000"));
    // Without a selected line the key does nothing; Enter never deletes.
    const auto t = compare("key 101 Delete\nselect 101 0\nkey 101 Delete\nanswer IDYES\n"
                           "select 101 0\nkey 101 Delete\nanswer IDOK\npress 104\n");
    const size_t first_key = index_of(t, "> key 101 Delete");
    const size_t question = index_of(
        t, "msgbox \"" + tree_ +
               "a.txt\" \"Delete this file?\" MB_YESNO|MB_DEFBUTTON2|MB_ESCAPENO -> IDYES");
    ASSERT_LT(question, t.size()) << drive::joined(t);
    EXPECT_EQ(t[first_key + 1], "> select 101 0") << drive::joined(t);
    EXPECT_EQ(t[question + 2], "list DIALOG_3 101 add 0 \"Deleted " + tree_ + "a.txt\"");
    EXPECT_TRUE(contains(t, "msgbox \"Delete a file that is\\nalready deleted?\\nHow very "
                            "interesting!\" \"Hey!\" MB_OK -> IDOK"));
    EXPECT_FALSE(exists(tree_ + "a.txt"));
    EXPECT_TRUE(exists(tree_ + "keep.txt"));
}

// What the results list holds when it opens, seen from the backend.
class ListMeasuringBackend : public CapturingBackend {
  public:
    using CapturingBackend::CapturingBackend;
    size_t lines = 0;
    size_t bytes = 0;
    std::vector<std::string> some; // the first lines and their real paths

    void dialog_shown(layer::Dialog* dialog) override {
        // The size is taken as the dialog opens, before the script can act on the list. For the
        // first two lines both the shown text and the real path are kept, so "some" ends up with
        // four strings.
        if (std::string(dialog->source->name) == "DIALOG_3") {
            const ListLines& items = layer::find_control(dialog, 101)->items;
            lines = items.size();
            bytes = items.bytes_held();
            for (size_t i = 0; i < std::min<size_t>(2, lines); ++i) {
                some.push_back(items.text(i));
                some.emplace_back(items.name(i));
            }
        }
        CapturingBackend::dialog_shown(dialog);
    }
};

// A results line may cost its path's bytes and 100 more while the dialog is
// open; the list takes at most 48 of them (the prefix, its place in the
// table, a growing table's spare room), whatever the path's bytes. A name
// with control bytes is shown longer, from the real path kept once.
TEST_F(CompareRun, AResultsLineHoldsItsPathOnceAndLittleBeside) {
    // The data file is written by hand: 50,000 entries under a directory gone/ that does not
    // exist, so with the deleted check on, each entry becomes a line. No real files need to be
    // made for it.
    constexpr size_t GONE = 50000;
    std::string data = "ORVIK_TELMAR\r\nFriday 25/12/2026  12:00'00\"\r\n0 1\r\n" + tree_ + "\r\n";
    size_t path_bytes = 0;
    for (size_t i = 0; i < GONE; ++i) {
        std::string path = tree_ + "gone/" + std::string(i % 61, 'p') + std::to_string(i);
        if (i % 10 == 1)
            path += "\x01\x02\x03";
        // Counts the real path's bytes, before escaping. A control byte is 1 here but 4 when
        // shown, as in \001, so a list that kept the shown text as well would go over the limit
        // sooner.
        path_bytes += path.size();
        data += escape_path(path) + " 0 0 0\r\n";
    }
    drive::write_file(data_, data);
    settings(checks("010000"));
    ListMeasuringBackend backend(
        scripted::parse_script("press 110\npick " + data_ + "\npress 104\npress 111\n"), nullptr);
    ASSERT_EQ(run_with(backend, [] { WinMain(program_instance(), nullptr, "", 0); }), "");
    ASSERT_EQ(backend.lines, GONE);
    // The limit is the sum of the paths plus 48 * 50,000 = 2,400,000 bytes. The message gives the
    // average cost per line beyond the path when it is broken.
    EXPECT_LE(backend.bytes, path_bytes + 48 * GONE)
        << static_cast<double>(backend.bytes - path_bytes) / GONE << " B per line beyond the path";
    // Entry 0 has no filler and no control bytes. Entry 1 has one "p", its number and, as 1 % 10
    // is 1, the three control bytes: shown as \001\002\003, but held as the real bytes.
    EXPECT_EQ(backend.some,
              (std::vector<std::string>{"Deleted: " + tree_ + "gone/0", tree_ + "gone/0",
                                        "Deleted: " + tree_ + "gone/p1\\001\\002\\003",
                                        tree_ + "gone/p1\x01\x02\x03"}));
}

TEST_F(CompareRun, ExitProgramEndsAfterTheChangesFileIsRemovedAndSavesTheSettings) {
    const std::string elsewhere = root + "/elsewhere/";
    mkdir(elsewhere.c_str(), 0755);
    record(false);
    make_file(tree_ + "a.txt", "a", T0);
    drive::write_file(settings_file(),
                      "[korvalin]\nfinishsound=0\nstartdir=" + elsewhere + "\n" + checks("100000"));
    // Button 105 ends the whole program from within the results dialog, so there is no "press
    // 111", and compare(), which would add one, cannot be used.
    const auto t = run_capturing("press 110\npick " + data_ + "\npress 105\n", nullptr);
    // The order in the transcript counts: the results dialog ends, the status line is cleared, the
    // disabled buttons are enabled again, and only then does the main window end by itself.
    const size_t results_end = index_of(t, "end DIALOG_3 1");
    ASSERT_LT(results_end + 6, t.size()) << drive::joined(t);
    EXPECT_EQ(t[results_end + 1], "text DIALOG_1 113 \"\"");
    // The buttons the run disabled come back, then the window closes.
    EXPECT_EQ(t[results_end + 2], "enable DIALOG_1 101 1");
    EXPECT_EQ(t[results_end + 6], "end DIALOG_1 1");
    EXPECT_FALSE(exists(changes_file_path()));
    // The data file's start directory replaced the one shown before.
    EXPECT_NE(read_file(settings_file()).find("startdir=" + tree_ + "\n"), std::string::npos);
}

TEST_F(CompareRun, NothingDifferentSaysNoChangesAndRemovesTheHeaderOnlyFile) {
    make_file(tree_ + "a.txt", "a", T0);
    record(true);
    settings(checks("111111"));
    std::string changes;
    const auto t = compare("answer IDOK\n", &changes);
    EXPECT_TRUE(contains(t, NO_CHANGES)) << drive::joined(t);
    EXPECT_FALSE(contains(t, "open DIALOG_3 \"Korvalin Results\""));
    // The header alone has two lines, the start directory first. The file is thus made before
    // anything has been found, and a run without findings has to remove it too.
    EXPECT_EQ(drive::lines_of(changes).size(), 2u) << changes;
    EXPECT_EQ(changes.rfind(tree_ + "\r\n", 0), 0u) << changes;
    EXPECT_FALSE(exists(changes_file_path()));
    // The frame: caption, cursor, and the status line cleared after the box.
    const size_t box = index_of(t, NO_CHANGES);
    EXPECT_LT(index_of(t, "text DIALOG_1 110 \"COMPARE to 1\""), box);
    EXPECT_LT(index_of(t, "cursor arrow"), box);
    // The caption and the arrow cursor are back before the box is shown; the status line is
    // cleared after it has been answered.
    EXPECT_EQ(t[box + 1], "text DIALOG_1 113 \"\"");
}

// ---------------------------------------------------------------------------
// A recorded file replaced by something else
// ---------------------------------------------------------------------------

TEST_F(CompareRun, ARecordedFileReplacedByAnythingButARegularFileIsListedAsDeleted) {
    const std::string f = tree_ + "f";
    const std::string g = tree_ + "d/g";
    const std::string other = root + "/other";
    make_file(f, "same", T0);
    mkdir((tree_ + "d").c_str(), 0755);
    make_file(g, "same", T0);
    record(true);
    // The files to link to have the same contents, size and time as the recorded ones. Were a link
    // followed, nothing would differ and "No changes!" would appear in place of the expected line.
    make_file(other, "same", T0);
    mkdir((root + "/other-d").c_str(), 0755);
    make_file(root + "/other-d/g", "same", T0);
    settings(checks("111111"));
    struct Case {
        const char* what;
        // Returns whether the replacement could be made. The lambdas capture by reference and use
        // the paths declared above.
        std::function<bool()> replace; // false: cannot be made here
        std::string gone;
    };
    const Case cases[] = {
        {"a dangling link", [&] { return symlink("nowhere", f.c_str()) == 0; }, f},
        {"a link to the same contents", [&] { return symlink(other.c_str(), f.c_str()) == 0; }, f},
        {"a FIFO", [&] { return mkfifo(f.c_str(), 0644) == 0; }, f},
        {"a socket", [&] { return drive::make_socket(f); }, f},
        {"a device", [&] { return mknod(f.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0; }, f},
        {"a directory", [&] { return mkdir(f.c_str(), 0755) == 0; }, f},
        {"a link as a directory of its path",
         [&] {
             // The folder is moved away and a link to a look-alike takes its name, so d/g can
             // still be opened by its path. It must be listed as deleted all the same, because the
             // way to it leads through a link.
             rename((tree_ + "d").c_str(), (root + "/d-moved").c_str());
             return symlink((root + "/other-d").c_str(), (tree_ + "d").c_str()) == 0;
         },
         g},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the case before: f is cleared whatever it has become, a link at d is unlinked,
        // and the moved folder comes back. Where d was not moved, the rename fails, and the check
        // makes sure that g is still in its place.
        drive::remove_tree(f);
        unlink((tree_ + "d").c_str());
        if (rename((root + "/d-moved").c_str(), (tree_ + "d").c_str()) != 0) {
            ASSERT_TRUE(exists(g));
        }
        make_file(f, "same", T0);
        // The name must be free, as symlink, mkfifo, mknod and mkdir fail on one that exists. In
        // the case about d, f stays a regular file and must not be listed.
        if (c.gone == f)
            unlink(f.c_str());
        // Making a device node takes a privilege the tests may not have, so that case alone may be
        // passed over; a failure of another one is an error.
        if (!c.replace()) {
            ASSERT_EQ(std::string(c.what), "a device") << strerror(errno);
            continue; // no right to make a device node here
        }
        const auto t = compare("press 104\n");
        // Exactly one line: what now stands at the path is not listed as new beside the deleted
        // entry.
        EXPECT_EQ(list_lines(t), (std::vector<std::string>{"Deleted: " + c.gone}))
            << drive::joined(t);
    }
}

TEST_F(CompareRun, ALongCraftedPathIsTestedWhilePumpingAndACancelEndsItsTest) {
    // One entry of 4 MiB of "/." steps: the pass pumps inside its test, so a
    // press at step 10 cancels it; a test cut short reports nothing.
    std::string path = tree_.substr(0, tree_.size() - 1);
    // 2,097,152 steps of two bytes each make 4 MiB. "/." leads nowhere else, so the path is an
    // ordinary one in the tree, just very long to test.
    for (int i = 0; i < 1 << 21; ++i)
        path += "/.";
    path += "/gone.txt";
    drive::write_file(data_, "ORVIK_TELMAR\r\nstamp\r\n0 1\r\n" + tree_ + "\r\n" + path +
                                 " 21135 20580 1\r\n");
    settings(checks("010000"));
    const auto t = compare("wait 10\npress 110\nanswer IDOK\n");
    // gone.txt does not exist, so a test carried to its end would have listed it as deleted. "No
    // changes!" shows that the cancelled test gave no result.
    EXPECT_TRUE(contains(t, NO_CHANGES)) << drive::joined(t);
    EXPECT_LT(index_of(t, "> press 110 (pump step 10)"),
              index_of(t, "text DIALOG_1 110 \"COMPARE to 1\""));
}

// ---------------------------------------------------------------------------
// Cancel
// ---------------------------------------------------------------------------

TEST_F(CompareRun, CancelInTheWalkShowsWhatWasFoundAndRunsNoDeletedPass) {
    make_file(tree_ + "recorded.txt", "r", T0);
    record(false);
    // The file is gone, so a deleted-files pass would have a line to add. Its absence from the
    // list shows that the cancel skipped the pass.
    unlink((tree_ + "recorded.txt").c_str());
    for (int i = 0; i < 4; ++i)
        make_file(tree_ + "new" + std::to_string(i), "n", T0);
    settings(checks("110000"));
    // Step 1 enters the directory; each file costs two (its entry and its
    // lookup). The press at step 4 lands on the second file, which is
    // finished; the walk stops there.
    const auto t = compare("wait 4\npress 110\npress 104\n");
    const auto order = listing_order(tree_);
    // Step 1 is the directory, 2 and 3 are the first file, 4 and 5 the second. The press at step 4
    // lets the second file finish, so two of the four new files are listed.
    EXPECT_EQ(list_lines(t),
              (std::vector<std::string>{"New: " + tree_ + order[0], "New: " + tree_ + order[1]}))
        << drive::joined(t);
    EXPECT_FALSE(contains(t, "text DIALOG_1 113 \"Checking for deleted files...\""));
    EXPECT_LT(index_of(t, "> press 110 (pump step 4)"),
              index_of(t, "text DIALOG_1 110 \"COMPARE to 1\""));
}

// The data file is read and indexed at the first lookup, inside the run,
// with a pump every 4096 entries; a cancel there stops the build, and the
// file being looked up gets no entry. Step 1 enters the directory, step 2 is
// the file's entry, step 3 its lookup; steps 4 to 7 read 20,000 entries and
// 8 to 11 index them.
TEST_F(CompareRun, CancelDuringTheIndexBuildStopsIt) {
    make_file(tree_ + "a.txt", "a", T0);
    record(false);
    // Entries for files outside the tree that do not exist. They are there to make the reading and
    // the indexing long enough to pump four times each: 4 * 4096 = 16,384 of about 20,000.
    std::string padding;
    for (int i = 0; i < 20'000; ++i)
        padding += root + "/elsewhere/f" + std::to_string(i) + " 0 0 0\r\n";
    drive::write_file(data_, drive::read_file(data_) + padding);
    make_file(tree_ + "a.txt", "grown", T0);
    settings(checks("110010"));
    // The run without a cancel proves that a.txt is found to have changed, so its absence in the
    // cancelled runs is due to the cancel.
    const auto whole = compare("press 104\n");
    EXPECT_EQ(list_lines(whole).front(), "Size: " + tree_ + "a.txt") << drive::joined(whole);
    // Step 5 falls into the reading (4 to 7) and step 9 into the indexing (8 to 11), so both
    // halves of the build are stopped once.
    for (const char* step : {"5", "9"}) {
        const auto t = compare(std::string("wait ") + step + "\npress 110\nanswer IDOK\n");
        const size_t cancel = index_of(t, std::string("> press 110 (pump step ") + step + ")");
        // The cancel comes after the run has begun and a.txt has been named in the status line,
        // and before the button has its caption back: it arrives in the middle of that file's
        // lookup.
        EXPECT_LT(index_of(t, "text DIALOG_1 110 \"CANCEL\""), cancel) << drive::joined(t);
        EXPECT_LT(index_of(t, "text DIALOG_1 113 \"" + tree_ + "a.txt\""), cancel);
        EXPECT_LT(cancel, index_of(t, "text DIALOG_1 110 \"COMPARE to 1\""));
        EXPECT_TRUE(contains(t, NO_CHANGES)) << drive::joined(t);
        EXPECT_FALSE(contains(t, "text DIALOG_1 113 \"Checking for deleted files...\""));
    }
}

TEST_F(CompareRun, CancelWithNothingFoundSaysNoChanges) {
    make_file(tree_ + "recorded.txt", "r", T0);
    record(false);
    unlink((tree_ + "recorded.txt").c_str());
    // Calls the base fixture's settings(), since the one in this class puts finishsound=0 in
    // front. The sound is wanted here: it is played after a cancelled run too.
    ProgramTest::settings(checks("110000") + "finishsound=1\n");
    const auto t = compare("wait 1\npress 110\nanswer IDOK\n");
    EXPECT_TRUE(contains(t, NO_CHANGES)) << drive::joined(t);
    EXPECT_TRUE(contains(t, "beep -1"));
}

TEST_F(CompareRun, CancelInTheDeletedFilesPassEndsAfterThePathBeingTested) {
    for (const char* name : {"a", "b", "c"})
        make_file(tree_ + name, "x", T0);
    record(false);
    // The order is read while the files still exist. The data file has them in this order, and the
    // deleted-files pass goes through the data file.
    const auto recorded = listing_order(tree_);
    for (const char* name : {"a", "b", "c"})
        unlink((tree_ + name).c_str());
    settings(checks("010000"));
    // The empty directory costs the walk one step; the pass pumps once per line.
    const auto t = compare("wait 3\npress 110\npress 104\n");
    // Step 1 is the empty directory, step 2 the first recorded path, step 3 the second. The press
    // at step 3 lets that path finish, and the third is not tested.
    EXPECT_EQ(list_lines(t), (std::vector<std::string>{"Deleted: " + tree_ + recorded[0],
                                                       "Deleted: " + tree_ + recorded[1]}))
        << drive::joined(t);
}

// ---------------------------------------------------------------------------
// Data files that are not what they should be
// ---------------------------------------------------------------------------

TEST_F(CompareRun, ForeignShortAndMiscasedFilesAreInvalid) {
    const std::string startdir_line = "startdir=" + tree_ + "\n";
    // Too short, the right word in the wrong case, a binary file's first bytes, and an empty file.
    // The binary string is split after \x7f because the E that follows is a hex digit and would be
    // read as part of the escape.
    for (const std::string& bytes :
         {std::string("ORVIK"), std::string("orvik_telmar\r\nx\r\n0 1\r\n/\r\n"),
          std::string("\x7f"
                      "ELF\x02\x01\x01",
                      7),
          std::string()}) {
        drive::write_file(data_, bytes);
        settings(checks("111111"));
        const auto t = compare("answer IDOK\n");
        EXPECT_TRUE(contains(t, INVALID)) << drive::joined(t);
        // The file is turned down before the run starts: no wait cursor and no changes file.
        EXPECT_FALSE(contains(t, "cursor wait"));
        EXPECT_FALSE(exists(changes_file_path()));
    }
}

TEST_F(CompareRun, DataFileThatIsNoRegularFileOrUnreadableIsNamedWithItsReason) {
    const std::string fifo = root + "/pipe.use";
    // Opening a FIFO for reading normally waits for a writer, and there is none here. The test
    // would hang if the program opened it that way without looking at its type.
    mkfifo(fifo.c_str(), 0600);
    make_file(data_, "ORVIK_TELMAR\r\n", T0);
    chmod(data_.c_str(), 0);
    struct Case {
        std::string path, reason;
    } cases[] = {
        {fifo, "is not a regular file."},
        {"/dev/null", "is not a regular file."},
        {data_, "cannot be read:\\nPermission denied"},
    };
    for (const Case& c : cases) {
        settings(checks("111111"));
        drive::DriveOptions options;
        // Mode 0 does not stop root, so the third case gives "Permission denied" only to a plain
        // user.
        options.user = drive::as_plain_user(root);
        const drive::Exit e =
            drive("press 110\npick " + c.path + "\nanswer IDOK\npress 111\n", options);
        ASSERT_EQ(e.status, 0) << e.err << e.out;
        EXPECT_NE(e.out.find("msgbox \"The data file\\n" + c.path + "\\n" + c.reason +
                             "\" \"WARNING:\" MB_OK|MB_ICONEXCLAMATION -> IDOK"),
                  std::string::npos)
            << e.out;
        EXPECT_EQ(e.out.find("cursor wait"), std::string::npos) << e.out;
    }
}

TEST_F(CompareRun, DamagedOrTruncatedHeaderIsToldAndNothingIsWalked) {
    // Here the first line is right, which sets these files apart from the merely invalid ones:
    // flags that are no numbers, a header cut after its first flag, and nothing beyond the first
    // line. The message names the data file and calls its header damaged.
    for (const char* bytes : {"ORVIK_TELMAR\r\nstamp\r\nyes no\r\n/\r\n",
                              "ORVIK_TELMAR\r\nstamp\r\n1", "ORVIK_TELMAR"}) {
        drive::write_file(data_, bytes);
        settings(checks("111111"));
        const auto t = compare("answer IDOK\n");
        EXPECT_TRUE(
            contains(t, "msgbox \"The data file\\n" + data_ +
                            "\\nhas a damaged header and cannot be compared.\" \"WARNING:\" "
                            "MB_OK|MB_ICONEXCLAMATION -> IDOK"))
            << drive::joined(t);
        EXPECT_FALSE(contains(t, "text DIALOG_1 110 \"CANCEL\""));
    }
}

// A start directory that leads elsewhere than its text seems to say is
// refused before anything is walked, and is not taken into the settings.
TEST_F(CompareRun, StartDirectoryWithDotDotOrRelativeIsRefusedAndNothingIsWalked) {
    // Holds a file that the data file does not know, so a walk that got in here would list it as
    // new.
    const std::string outside = root + "/outside/";
    mkdir(outside.c_str(), 0700);
    make_file(outside + "x.txt", "x", T0);
    // One path that climbs out of the tree with "..", one relative, one ending in "./" and one
    // with "." in the middle. The last two lead to existing directories and are refused for their
    // form alone.
    for (const std::string& startdir :
         {tree_ + "../outside/", std::string("outside/"), tree_ + "./", root + "/./outside"}) {
        SCOPED_TRACE(startdir);
        drive::write_file(data_, "ORVIK_TELMAR\r\nstamp\r\n0 1\r\n" + startdir + "\r\n");
        settings(checks("111110"));
        const auto t = compare("answer IDOK\n");
        EXPECT_TRUE(contains(t, "msgbox \"The data file\\n" + data_ +
                                    "\\nhas a damaged header and cannot be compared:\\nits start "
                                    "directory\\n" +
                                    startdir +
                                    "\\nis not an absolute path free of \\\".\\\" and "
                                    "\\\"..\\\".\" \"WARNING:\" MB_OK|MB_ICONEXCLAMATION -> IDOK"))
            << drive::joined(t);
        EXPECT_FALSE(contains(t, "text DIALOG_1 110 \"CANCEL\""));
        // The settings still name the tree, although a data file that is accepted puts its own
        // start directory there.
        EXPECT_NE(read_file(settings_file()).find("startdir=" + tree_ + "\n"), std::string::npos)
            << read_file(settings_file());
    }
}

TEST_F(CompareRun, DataFileCutInsideAnEntryComparesTheWholeEntriesOnly) {
    make_file(tree_ + "a.txt", "a", T0);
    // The last entry lacks its date and size: it is no entry, so it is
    // neither found nor reported as deleted.
    drive::write_file(data_, "ORVIK_TELMAR\r\nstamp\r\n0 1\r\n" + tree_ + "\r\n" + tree_ +
                                 "a.txt 21135 20580 1\r\n" + tree_ + "cut.txt 211");
    settings(checks("111110"));
    const auto t = compare("answer IDOK\n");
    // a.txt matches its whole entry, and cut.txt does not exist; had its piece of a line counted
    // as an entry, it would have been listed as deleted.
    EXPECT_TRUE(contains(t, NO_CHANGES)) << drive::joined(t);
}

TEST_F(CompareRun, HandEditedDataFilesGiveTheDocumentedResult) {
    make_file(tree_ + "a.txt", "a", T0);
    make_file(tree_ + "b.txt", "bb", T0);
    const std::string outside = root + "/outside.txt";
    make_file(outside, "o", T0);
    // Duplicate paths (the first one counts for the lookup), a line with a
    // field too few, one too many, entries outside the start directory (one
    // there, one gone), a start directory without its final slash, no line
    // end at the end.
    const std::string start = tree_.substr(0, tree_.size() - 1);
    // The second a.txt entry has 1 for time, date and size and would list the file as changed if
    // it counted. The entry with "extra" at its end names a file that exists, so it stays out of
    // the list, and the last entry counts although no line end follows it.
    drive::write_file(data_, "ORVIK_TELMAR\r\nstamp\r\n0 1\r\n" + start + "\r\n" + tree_ +
                                 "a.txt 21135 20580 1\r\n" + tree_ + "a.txt 1 1 1\r\n" + tree_ +
                                 "b.txt 21135 20580\r\n" + outside + " 21135 20580 1 extra\r\n" +
                                 root + "/gone.txt 21135 20580 1");
    settings(checks("111110"));
    const auto t = compare("press 104\n");
    std::vector<std::string> lines = list_lines(t);
    // The walk does not leave the start directory, but the deleted-files pass tests each recorded
    // path, wherever it lies: the file that is gone beside the tree is listed.
    EXPECT_EQ(lines.back(), "Deleted: " + root + "/gone.txt") << drive::joined(t);
    lines.pop_back();
    std::sort(lines.begin(), lines.end());
    // b.txt's entry lacks its size: it reads as 0.
    EXPECT_EQ(lines, (std::vector<std::string>{"Size: " + tree_ + "b.txt"})) << drive::joined(t);
    EXPECT_TRUE(exists(outside));
}

TEST_F(CompareRun, StartDirectoryThatNoLongerExistsReportsEveryRecordedFileDeleted) {
    make_file(tree_ + "a.txt", "a", T0);
    record(false);
    // The tree must be empty for rmdir to remove it. The failed listing is told first, hence the
    // "answer IDOK" ahead of the results dialog, and it does not keep the deleted-files pass from
    // running.
    unlink((tree_ + "a.txt").c_str());
    rmdir(tree_.c_str());
    settings(checks("111110"));
    const auto t = compare("answer IDOK\npress 104\n");
    EXPECT_TRUE(contains(t, "msgbox \"The start directory\\n" + tree_ +
                                "\\ncannot be listed:\\nNo such file or directory\" \"WARNING:\" "
                                "MB_OK|MB_ICONEXCLAMATION -> IDOK"))
        << drive::joined(t);
    EXPECT_EQ(list_lines(t), (std::vector<std::string>{"Deleted: " + tree_ + "a.txt"}));
}

// ---------------------------------------------------------------------------
// The changes file and what the walk cannot read
// ---------------------------------------------------------------------------

// Where TEMP is open to all without the sticky bit, another user can rename a
// file of their own over the changes file once it is made. The list and the
// report still come from the file the comparison wrote, and theirs is left
// where they put it.
class SwappingBackend : public CapturingBackend {
  public:
    SwappingBackend(std::vector<scripted::Action> script, std::string forged)
        : CapturingBackend(std::move(script), nullptr), forged_(std::move(forged)) {}
    void dialog_created(layer::Dialog* dialog) override {
        // The swap is made when the results dialog is created and not at the start of the run, so
        // the comparison has written its own file by then. The rename changes which file the name
        // leads to; a file already open is not touched by it.
        if (std::string(dialog->source->name) == "DIALOG_3") {
            const std::string theirs = changes_file_path() + ".theirs";
            drive::write_file(theirs, forged_);
            rename(theirs.c_str(), changes_file_path().c_str());
        }
        CapturingBackend::dialog_created(dialog);
    }

  private:
    std::string forged_;
};

TEST_F(CompareRun, AChangesFileRenamedOverOursIsNeitherListedNorReported) {
    make_file(tree_ + "a.txt", "a", T0);
    record(false);
    unlink((tree_ + "a.txt").c_str());
    settings(checks("111110"));
    // A well-formed changes file in the program's own layout: start directory, stamp, then one new
    // file with its values. If it were read, /etc/forged would appear in the list and in the
    // report.
    const std::string forged = tree_ + "\r\nstamp\r\n/etc/forged\r\nn\r\n1 2 3\r\n";
    const std::string report = root + "/report.txt";
    SwappingBackend backend(scripted::parse_script("press 110\npick " + data_ +
                                                   "\npress 102\npick " + report +
                                                   "\npress 104\npress 111\n"),
                            forged);
    const std::string error =
        run_with(backend, [] { WinMain(program_instance(), nullptr, "", 0); });
    EXPECT_EQ(error, "") << drive::joined(backend.transcript());
    EXPECT_EQ(list_lines(backend.transcript()),
              (std::vector<std::string>{"Deleted: " + tree_ + "a.txt"}));
    const std::string written = read_file(report);
    EXPECT_NE(written.find("\r\n" + tree_ + "a.txt\r\nFile has been removed\r\n"),
              std::string::npos)
        << written;
    EXPECT_EQ(written.find("forged"), std::string::npos) << written;
    // At the end of other runs the changes file is gone. This one is not the program's own, so it
    // must still be there, with its bytes unchanged.
    EXPECT_EQ(read_file(changes_file_path()), forged);
}

TEST_F(CompareRun, ChangesFileThatCannotBeCreatedSafelyStopsBeforeTheWalk) {
    make_file(tree_ + "a.txt", "a", T0);
    record(false);
    const std::string target = root + "/target";
    // The link stands where the changes file would go. If the program followed it, this file would
    // be overwritten, which the check for "keep" would show.
    make_file(target, "keep", T0);
    symlink(target.c_str(), changes_file_path().c_str());
    settings(checks("111110"));
    const auto t = compare("answer IDOK\n");
    EXPECT_TRUE(contains(t, "msgbox \"The changes file " + changes_file_path() +
                                " cannot be created: a symbolic link stands in its place.\" "
                                "\"WARNING:\" MB_OK|MB_ICONEXCLAMATION -> IDOK"))
        << drive::joined(t);
    EXPECT_FALSE(contains(t, "text DIALOG_1 110 \"CANCEL\""));
    EXPECT_FALSE(contains(t, "text DIALOG_1 113 \"" + tree_ + "a.txt\""));
    EXPECT_EQ(read_file(target), "keep");
    // The arrow cursor comes back directly after the wait cursor, with nothing in between: no file
    // was looked at before the run was given up.
    EXPECT_EQ(t[index_of(t, "cursor wait") + 1], "cursor arrow");
}

// The descriptors this process holds.
size_t open_descriptors() {
    // Each open descriptor is one entry here; "." and ".." are left out by their first character.
    // The directory being read has a descriptor too, which the return value takes off.
    size_t count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = readdir(dir))
        count += entry->d_name[0] != '.';
    closedir(dir);
    return count - 1; // the listing's own
}

TEST_F(CompareRun, ComparisonsListedOrRefusedLeaveNoDescriptorOpen) {
    make_file(tree_ + "a.txt", "a", T0);
    record(false);
    make_file(tree_ + "b.txt", "b", T0);
    settings(checks("110000"));
    // Counted after record(), so what a first run may leave open for good in this process is not
    // held against the comparisons.
    const size_t before = open_descriptors();
    const std::string listed = "press 110\npick " + data_ + "\npress 104\n";
    // Two comparisons in one run of the program, since a descriptor left open by the first would
    // still be held during the second.
    const auto t = run_capturing(listed + listed + "press 111\n", nullptr);
    EXPECT_EQ(std::count(t.begin(), t.end(), "end DIALOG_3 1"), 2) << drive::joined(t);
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_FALSE(exists(changes_file_path()));

    // Now the changes file cannot be created, so both comparisons end early, at the warning. That
    // way out must close what it opened as well.
    symlink((root + "/target").c_str(), changes_file_path().c_str());
    const std::string refused = "press 110\npick " + data_ + "\nanswer IDOK\n";
    run_capturing(refused + refused + "press 111\n", nullptr);
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(CompareRun, WriteFailuresToTheChangesFileAreToldAndTheListSaysItIsIncomplete) {
    record(false);
    // Forty entries with names this long do not fit into the 1500 bytes, so writing the changes
    // file fails part of the way through.
    for (int i = 0; i < 40; ++i)
        make_file(tree_ + "a-new-file-with-a-long-name-" + std::to_string(i), "n", T0);
    settings(checks("100000"));
    drive::DriveOptions options;
    options.file_size_limit = 1500; // the data file and the settings file stay below
    const drive::Exit e =
        drive("press 110\npick " + data_ + "\nanswer IDOK\npress 104\npress 111\n", options);
    ASSERT_EQ(e.status, 0) << e.err << e.out;
    const auto t = drive::lines_of(e.out);
    const size_t told = index_of(t, "msgbox \"The changes file could not be written: File too "
                                    "large\\nThe results shown are incomplete.\" \"WARNING:\" "
                                    "MB_OK|MB_ICONEXCLAMATION -> IDOK");
    ASSERT_LT(told, t.size()) << e.out;
    EXPECT_LT(told, index_of(t, "open DIALOG_3 \"Korvalin Results\""));
    const auto lines = list_lines(t);
    // At least one file is listed besides the closing notice, and fewer lines than the 41 that a
    // whole list of forty files and the notice would make.
    ASSERT_GT(lines.size(), 1u);
    EXPECT_LT(lines.size(), 41u);
    EXPECT_EQ(lines.back(), "(The list is incomplete: not all that was found could be written.)");
}

TEST_F(CompareRun, WhatTheWalkCannotReadIsToldNotReportedAsChangedOrDeleted) {
    make_file(tree_ + "secret.txt", "s", T0);
    mkdir((tree_ + "closed").c_str(), 0755);
    make_file(tree_ + "closed/inside.txt", "i", T0);
    record(true);
    // Same size and time as recorded, so the CRC alone could tell, and it cannot be computed. The
    // file must be told as unread, not listed as changed.
    make_file(tree_ + "secret.txt", "S", T0); // a change the CRC would show, if it were read
    chmod((tree_ + "secret.txt").c_str(), 0);
    chmod((tree_ + "closed").c_str(), 0);
    settings(checks("111111"));
    drive::DriveOptions options;
    options.user = drive::as_plain_user(root);
    // Two boxes are expected: first what could not be read, then "No changes!". The second also
    // proves that closed/inside.txt, which can no longer be reached, is not taken for deleted.
    const drive::Exit e =
        drive("press 110\npick " + data_ + "\nanswer IDOK\nanswer IDOK\npress 111\n", options);
    ASSERT_EQ(e.status, 0) << e.err << e.out;
    EXPECT_NE(e.out.find("msgbox \"Not all of the tree could be read:\\n"
                         "1 directory could not be listed in full\\n"
                         "1 file could not be read for the CRC\\n\\n"),
              std::string::npos)
        << e.out;
    EXPECT_NE(e.out.find(tree_ + "closed/ (Permission denied)"), std::string::npos);
    EXPECT_NE(e.out.find(tree_ + "secret.txt (Permission denied)"), std::string::npos);
    EXPECT_NE(e.out.find(NO_CHANGES), std::string::npos) << e.out;
}

} // namespace
