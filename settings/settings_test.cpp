// The nine keys loaded when the main window opens and saved when it closes.
#include "common/globals.h"
#include "platform/scripted/scripted_backend.h"
#include "settings/settings.h"
#include "tests/drive_harness.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using drive::joined;
using drive::read_file;
using drive::write_file;

// Adds nothing to the drive fixture: it names the suite and is the base of SettingsFile, whose
// tests need more helpers.
class SettingsStore : public drive::DriveTest {};

// What a save writes where no file was. The lines stand in the order of the kept entries of
// SETTINGS_KEYS, and the flags' values come from the check table, so a change of a key, a default
// or the order in either table must be repeated here.
const char DEFAULTS[] = "[korvalin]\n"
                        "newfiles=1\n"
                        "deletedfiles=1\n"
                        "timechange=1\n"
                        "datechange=1\n"
                        "sizechange=1\n"
                        "crcchange=0\n"
                        "startdir=/\n"
                        "storage=1storage.use\n"
                        "result=res_korv.txt\n";

TEST_F(SettingsStore, WithoutAFileExitWritesTheNineDefaults) {
    // Pressing 111 ends the program, and the save happens on that way out. The file is therefore
    // read only after the run is over.
    const drive::Exit e = drive("press 111\n");
    ASSERT_EQ(e.status, 0) << e.err;
    // Nothing more: recursion and finishsound wait for the options dialog, and
    // the hooks section is never written.
    EXPECT_EQ(read_file(settings_file()), DEFAULTS);
}

TEST_F(SettingsStore, StoredFlagsSetTheBoxes) {
    const struct {
        const char* stored; // the korvalin section's flag lines
        // Digit i belongs to box 102 + i, in the order of the checks: new, deleted, time, date,
        // size, CRC. With deletedfiles=0 and crcchange=1 stored, the defaults 111110 lose their
        // second digit and gain their last, giving 101111. The NEWFILES case shows that a key's
        // letter case and the spaces around the equals sign do not matter.
        const char* boxes;  // the states of 102 to 107 at init
    } cases[] = {
        {"", "111110"},
        {"newfiles=0\ndeletedfiles=0\ntimechange=0\ndatechange=0\nsizechange=0\ncrcchange=0\n",
         "000000"},
        {"newfiles=1\ndeletedfiles=1\ntimechange=1\ndatechange=1\nsizechange=1\ncrcchange=1\n",
         "111111"},
        {"deletedfiles=0\ncrcchange=1\n", "101111"},
        {"NEWFILES=0\nsizechange = 0\n", "011100"},
        // Flags are flags: any stored value other than 0 is 1.
        {"newfiles=99999999999\ndeletedfiles=-1\ntimechange=2\ndatechange=0\nsizechange=abc\n"
         "crcchange=7\n",
         "111001"},
    };
    for (const auto& c : cases) {
        // The whole file is written anew for each case, because the run before saved all nine keys
        // into it and a key this case leaves out would no longer take its default.
        write_file(settings_file(), std::string("[korvalin]\n") + c.stored);
        const drive::Transcript t = run_program("press 111\n");
        ASSERT_EQ(t.error, "") << joined(t.lines);
        std::vector<std::string> wanted;
        for (int i = 0; i < 6; ++i)
            wanted.push_back("check DIALOG_1 " + std::to_string(102 + i) + " " + c.boxes[i]);
        std::vector<std::string> shown;
        // Searching backwards from position 0 can only match at the start, so this keeps the lines
        // that begin with the prefix.
        std::copy_if(t.lines.begin(), t.lines.end(), std::back_inserter(shown),
                     [](const std::string& l) { return l.rfind("check DIALOG_1 ", 0) == 0; });
        // Comparing whole vectors also fails on a box set twice, out of order or not at all.
        EXPECT_EQ(shown, wanted) << c.stored;
    }
}

// The file holds texts but no flags, so the flags start from their defaults while the texts come
// from the file. Keys outside the kept ones, the comment and the other section must come through
// the save untouched.
TEST_F(SettingsStore, ExitSavesTheBoxesAndTheTextsAsHeld) {
    write_file(settings_file(), "; mine\n"
                                "[korvalin]\n"
                                "startdir=/Home/Mixed Case/\n"
                                "storage=/data/my store.use\n"
                                "result=/data/report.txt\n"
                                "recursion=0\n"
                                "finishsound=2\n"
                                "\n"
                                "[hooks]\n"
                                "notepad=1\n");
    // Boxes 102 and 104 are on by default and 107 is off, so each of the three steps changes a
    // value. Leaving by button 2 must save just as 111 does.
    const drive::Transcript t = run_program("check 102 0\n"
                                            "check 104 0\n"
                                            "check 107 1\n"
                                            "press 2\n");
    ASSERT_EQ(t.error, "") << joined(t.lines);
    EXPECT_NE(std::find(t.lines.begin(), t.lines.end(), "text DIALOG_1 112 \"/Home/Mixed Case/\""),
              t.lines.end())
        << joined(t.lines);
    // Keys already present keep their places. The six missing flags are added in table order after
    // the section's last key, before the blank line that parts it from the hooks section.
    EXPECT_EQ(read_file(settings_file()), "; mine\n"
                                          "[korvalin]\n"
                                          "startdir=/Home/Mixed Case/\n"
                                          "storage=/data/my store.use\n"
                                          "result=/data/report.txt\n"
                                          "recursion=0\n"
                                          "finishsound=2\n"
                                          "newfiles=0\n"
                                          "deletedfiles=1\n"
                                          "timechange=0\n"
                                          "datechange=1\n"
                                          "sizechange=1\n"
                                          "crcchange=1\n"
                                          "\n"
                                          "[hooks]\n"
                                          "notepad=1\n");
}

TEST_F(SettingsStore, StartDirectoryWithoutItsFinalSlashGetsOne) {
    // An empty stored value is not a missing key: it loads as an empty text, which becomes "/",
    // while "/srv/data" becomes "/srv/data/".
    for (const char* stored : {"/srv/data", ""}) {
        write_file(settings_file(), std::string("[korvalin]\nstartdir=") + stored + "\n");
        const drive::Transcript t = run_program("press 111\n");
        ASSERT_EQ(t.error, "") << joined(t.lines);
        const std::string shown = std::string(stored) + "/";
        EXPECT_NE(std::find(t.lines.begin(), t.lines.end(), "text DIALOG_1 112 \"" + shown + "\""),
                  t.lines.end())
            << joined(t.lines);
        // The slash is added to the loaded buffer itself, so the save writes the completed
        // directory back to the file.
        EXPECT_NE(read_file(settings_file()).find("startdir=" + shown + "\n"), std::string::npos);
    }
}

TEST_F(SettingsStore, FlagsAreSavedAsZeroOrOne) {
    // read_setting turns the number into 0 or 1 before load_settings narrows it to 16 bits;
    // narrowed first, a stored 65536 would become 0. The text abc counts as 0, not as a missing
    // key, so sizechange does not fall back to its default of 1.
    write_file(settings_file(), "[korvalin]\nnewfiles=99999999999\ndeletedfiles=-1\n"
                                "timechange=2\ndatechange=0\nsizechange=abc\ncrcchange=7\n");
    const drive::Transcript t = run_program("press 111\n");
    ASSERT_EQ(t.error, "") << joined(t.lines);
    const std::string saved = read_file(settings_file());
    // Only the start of the file is compared, since the three texts, absent before, are added
    // after the flags.
    EXPECT_EQ(saved.rfind("[korvalin]\nnewfiles=1\ndeletedfiles=1\ntimechange=1\ndatechange=0\n"
                          "sizechange=0\ncrcchange=1\n",
                          0),
              0u)
        << saved;
}

class SettingsFile : public SettingsStore {
  protected:
    // korvalin-drive on the script, killed when it has not ended within ten
    // seconds, so that a hang fails the test instead of stopping it.
    drive::Exit drive_or_kill(const std::string& script, const drive::DriveOptions& options = {}) {
        // The child is started without waiting for it, so that the loop can watch it; wait_drive
        // must then be reached on every path.
        drive::Child child = start_drive(script, options);
        // 200 rounds of 50 ms make the ten seconds.
        for (int i = 0; i < 200; ++i) {
            // With WNOHANG, waitid also returns 0 when the child is still running. The zeroed
            // si_pid then stays different from the child's, which tells the two cases apart.
            siginfo_t info{};
            // WNOWAIT leaves the ended child to be collected, so that wait_drive can still get its
            // exit status.
            if (waitid(P_PID, child.pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == child.pid)
                break;
            usleep(50 * 1000);
        }
        siginfo_t info{};
        // Asked once more because the loop may have run out just as the child ended during the
        // last pause. After a break it succeeds at once, as the child has not been collected yet.
        if (waitid(P_PID, child.pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid != child.pid) {
            // The child has not been collected, so its pid cannot have passed to another process.
            // Once killed, it lets the wait below return.
            kill(child.pid, SIGKILL);
            ADD_FAILURE() << "korvalin-drive hung";
        }
        return wait_drive(child);
    }
    // The transcript line of a warning answered with OK. The transcript shows a line break as a
    // backslash and an n, so callers write it as \\n in the text.
    static std::string box(const std::string& text) {
        return "msgbox \"" + text + "\" \"WARNING:\" MB_OK|MB_ICONEXCLAMATION -> IDOK";
    }
};

// A FIFO in the settings file's place must not stop the start, nor a link to
// a device that never ends abort it: the defaults are used, the user hears
// why, and the file is left as it is.
TEST_F(SettingsFile, NoRegularFileGivesTheDefaultsAndIsTold) {
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"a FIFO", [](const std::string& p) { mkfifo(p.c_str(), 0600); }},
        {"a link to /dev/zero", [](const std::string& p) { symlink("/dev/zero", p.c_str()); }},
    };
    for (const auto& c : cases) {
        // mkfifo and symlink both fail when the name is taken, so what the case before left must
        // go first. In the first round there may be nothing to remove.
        unlink(settings_file().c_str());
        c.make(settings_file());
        // Two answers are needed: one for the warning at loading, one for the failed save at exit.
        // Opening a FIFO that has no writer can block for good, hence the time limit.
        const drive::Exit e = drive_or_kill("answer IDOK\npress 111\nanswer IDOK\n");
        EXPECT_EQ(e.status, 0) << c.what << "\n" << e.err;
        const std::vector<std::string> lines = drive::lines_of(e.out);
        const std::string why = settings_file() + " cannot be read: it is not a regular file";
        // The lines are indexed below, so a shorter transcript has to end the test here.
        ASSERT_GE(lines.size(), 3u) << c.what << "\n" << e.out;
        // The warning comes before the first box is set, because the settings are loaded before
        // the dialog shows them.
        EXPECT_EQ(lines[1], box(why + ".\\nThe defaults are used, and the file is left as it is."))
            << c.what;
        EXPECT_EQ(lines[2], "check DIALOG_1 102 1") << c.what;
        EXPECT_EQ(lines.back(), box("The settings could not be saved:\\n" + why +
                                    ".\\nIts earlier contents are kept."))
            << c.what;
        struct stat st;
        // lstat looks at the link itself. A save that had put a new file in its place would show
        // here as a regular file.
        ASSERT_EQ(lstat(settings_file().c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode)) << c.what;
    }
}

// A byte-order mark and CR LF line ends are the file's own: they are
// understood, and kept on every line the save writes.
TEST_F(SettingsFile, ByteOrderMarkAndLineEndsAreUnderstoodAndKept) {
    const std::string bom = "\xEF\xBB\xBF";
    // The seven keys the file below lacks, in table order; newfiles and startdir are already there
    // and stay where they are.
    const std::string added = "deletedfiles=1\r\ntimechange=1\r\ndatechange=1\r\nsizechange=1\r\n"
                              "crcchange=0\r\nstorage=1storage.use\r\nresult=res_korv.txt\r\n";
    write_file(settings_file(), bom + "[korvalin]\r\nnewfiles=0\r\nstartdir=/srv/\r\n");
    const drive::Transcript t = run_program("press 111\n");
    ASSERT_EQ(t.error, "") << joined(t.lines);
    EXPECT_NE(std::find(t.lines.begin(), t.lines.end(), "check DIALOG_1 102 0"), t.lines.end());
    EXPECT_NE(std::find(t.lines.begin(), t.lines.end(), "text DIALOG_1 112 \"/srv/\""),
              t.lines.end());
    EXPECT_EQ(read_file(settings_file()),
              bom + "[korvalin]\r\nnewfiles=0\r\nstartdir=/srv/\r\n" + added);
}

// A settings file kept elsewhere through a link stays there, with its mode.
TEST_F(SettingsFile, LinkIsFollowedAndTheModeKept) {
    const std::string target = root + "/dotfiles/quillent.ini";
    mkdir((root + "/dotfiles").c_str(), 0700);
    write_file(target, "[korvalin]\nnewfiles=0\n");
    chmod(target.c_str(), 0640);
    // The link's path is relative and is resolved from the directory that holds the link, not from
    // the working directory.
    symlink("../dotfiles/quillent.ini", settings_file().c_str());
    // Turning the box on makes the stored 0 a 1, so the check of the target's contents proves that
    // the save went through the link.
    const drive::Transcript t = run_program("check 102 1\npress 111\n");
    ASSERT_EQ(t.error, "") << joined(t.lines);
    struct stat st;
    ASSERT_EQ(lstat(settings_file().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The section line and the newfiles line are 11 bytes each, 22 in all; the keys added after
    // them are not compared.
    EXPECT_EQ(read_file(target).substr(0, 22), "[korvalin]\nnewfiles=1\n");
}

// The ways a settings file can refuse to be written; in each the user hears
// of it once, with the reason, and the file stays as it was.
TEST_F(SettingsFile, UnwritableFileIsToldOnceAndKept) {
    // The long comment line takes the file past 2000 bytes, so that the 1024-byte limit of the
    // first case stops any complete rewrite.
    const std::string old = "; settings kept by hand\n"
                            "[korvalin]\n"
                            "newfiles=0\n"
                            "startdir=/srv/\n"
                            "recursion=0\n"
                            "\n"
                            "[hooks]\n"
                            "notepad=1\n" +
                            std::string(2000, ';') + "\n";
    // The full disk is imitated by a limit on file size, which is why the reason reads "File too
    // large". The other two cases show that a save needs both a directory it may write to and a
    // file it may write to: either one alone is refused.
    const struct {
        const char* name;
        long file_size_limit;
        mode_t directory_mode;
        mode_t file_mode;
        const char* why;
    } cases[] = {
        {"full disk", 1024, 0700, 0600, "File too large"},
        {"read-only directory", -1, 0500, 0600, "Permission denied"},
        {"read-only file", -1, 0700, 0400, "Permission denied"},
    };
    for (const auto& c : cases) {
        write_file(settings_file(), old);
        drive::DriveOptions options;
        options.user = drive::as_plain_user(root); // root may write anything
        options.file_size_limit = c.file_size_limit;
        chmod(settings_file().c_str(), c.file_mode);
        chmod(config_dir.c_str(), c.directory_mode);
        const drive::Exit e = drive("press 111\nanswer IDOK\n", options);
        // The modes are restored before any check can end the test, so that the next case can
        // write the file again.
        chmod(config_dir.c_str(), 0700);
        chmod(settings_file().c_str(), 0600);
        EXPECT_EQ(e.status, 0) << c.name << "\n" << e.err;
        const std::vector<std::string> lines = drive::lines_of(e.out);
        // Exactly one box in the whole run: loading must succeed silently, and the failed save
        // must not be told twice.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind("msgbox ", 0) == 0; }),
                  1)
            << c.name << "\n"
            << e.out;
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.back(),
                  box("The settings could not be saved:\\n" + settings_file() +
                      " cannot be written: " + c.why + ".\\nIts earlier contents are kept."))
            << c.name;
        EXPECT_EQ(read_file(settings_file()), old) << c.name;
    }
}

// The nine keys go in one replacement: a save that cannot be made whole
// leaves no mix of old and new keys.
TEST_F(SettingsFile, NineKeysAreSavedAllOrNone) {
    const std::string old = "[korvalin]\n; " + std::string(300, 'x') + "\n";
    write_file(settings_file(), old);
    drive::DriveOptions options;
    // The added keys would be newfiles=0 with 11 bytes and deletedfiles=1 with 15, making 26 of
    // the 30; timechange=1 needs 13 more and does not fit. Keys saved one by one would leave the
    // first two behind.
    options.file_size_limit = static_cast<long>(old.size()) + 30; // room for two keys
    const drive::Exit e = drive("check 102 0\npress 111\nanswer IDOK\n", options);
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(read_file(settings_file()), old);
}

// A save that changes nothing leaves the file as it is, not rewritten.
TEST_F(SettingsFile, UnchangedSettingsAreNotRewritten) {
    // The first run creates the file with the defaults, so the second has nothing to change.
    ASSERT_EQ(run_program("press 111\n").error, "");
    struct stat before, after;
    ASSERT_EQ(stat(settings_file().c_str(), &before), 0);
    ASSERT_EQ(run_program("press 111\n").error, "");
    ASSERT_EQ(stat(settings_file().c_str(), &after), 0);
    // Equal contents alone could not show a rewrite, but a new file put in the old one's place
    // would have another inode number.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(read_file(settings_file()), DEFAULTS);
}

// A line break in a text would end its line in the settings file and begin
// keys of its own: that text is not saved, the others are, and the user is
// told.
TEST_F(SettingsFile, TextWithALineBreakIsNotSavedAndTheUserIsTold) {
    write_file(settings_file(), "[korvalin]\nstorage=/data/old.use\n");
    scripted::ScriptedBackend backend(scripted::parse_script("answer IDOK\n"), nullptr);
    // Load and save are called directly in the test's own process, so that a text with line breaks
    // can be put into Settings between them.
    const std::string error = run_with(backend, [] {
        load_settings();
        // Written as it is, this value would end the storage line after /data/new, switch off
        // newfiles and open a hooks section with notepad on.
        snprintf(Settings.storage, sizeof Settings.storage, "%s",
                 "/data/new\nnewfiles=0\n[hooks]\nnotepad=1");
        // The CRC check is off by default, so crcchange=1 in the file proves that the other keys
        // were saved although one was refused.
        CheckFlags[CHECK_CRC] = 1;
        save_settings();
    });
    ASSERT_EQ(error, "");
    // The one answer was used, so the warning did appear.
    EXPECT_EQ(backend.actions_left(), 0u);
    const std::string saved = read_file(settings_file());
    // A refused key is left out of the list given to write_settings, so its old line is not
    // touched.
    EXPECT_NE(saved.find("storage=/data/old.use\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("crcchange=1\n"), std::string::npos) << saved;
    // No newfiles key was stored, so it is saved as its default 1; a 0 could only have come from
    // the text.
    EXPECT_EQ(saved.find("newfiles=0"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("notepad"), std::string::npos) << saved;
    // The whole transcript is compared, so a second box about a failed write would show. With a
    // single text refused, the message says "holds"; with more, the names are joined by "and" and
    // it says "hold".
    EXPECT_EQ(backend.transcript(),
              std::vector<std::string>{box(
                  "The settings could not be saved in full:\\nthe data file's name holds a line "
                  "break, which the settings file cannot keep.\\nWhat the file held before is "
                  "kept.")});
}

} // namespace
