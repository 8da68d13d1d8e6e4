// The three profile calls over a real file in the test's own configuration
// directory.
#include "files/written_file.h"
#include "platform/platform.h"
#include "tests/drive_harness.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using drive::read_file;
using drive::write_file;

// Each test puts known bytes where settings_file() points, makes profile calls through the
// fixture's helpers, then compares the results with the file's raw bytes and the names in its
// directory. The reading tests pin the parsing rules, and the writing tests pin what a save may
// change and what a refused save must leave as it was. Some tests change state of the whole
// process, such as the environment, a resource limit or the in-memory switch, so the order of
// steps inside them matters.
constexpr char INI[] = "quillent.ini";

// The defaults handed to the calls, "DEFAULT" and 42, are values that no test file stores. A
// result therefore shows whether the key was found or the call fell back.
class ProfileCalls : public drive::DriveTest {
  protected:
    // The call is told size, but the buffer is 8 bytes longer and filled with '#', so a write at
    // index size shows up. The returned count must equal the length of the text without its
    // terminator: a size of 5 gives at most 4 characters and a return of 4.
    std::string text(const char* section, const char* key, int size = 80) {
        std::vector<char> buffer(static_cast<size_t>(size) + 8, '#');
        const int n = GetPrivateProfileString(section, key, "DEFAULT", buffer.data(), size, INI);
        EXPECT_EQ(buffer[static_cast<size_t>(size)], '#') << "written past the buffer";
        EXPECT_EQ(n, static_cast<int>(strlen(buffer.data())));
        return buffer.data();
    }
    // The cast makes the result signed, so that -3 and INT_MIN can be compared as they are.
    int number(const char* section, const char* key) {
        return static_cast<int>(GetPrivateProfileInt(section, key, 42, INI));
    }
    // The names in the configuration directory, to see that no temporary
    // file is left behind.
    std::vector<std::string> config_names() {
        std::vector<std::string> names;
        // A directory that cannot be opened gives the same empty list as one with nothing in it.
        if (DIR* d = opendir(config_dir.c_str())) {
            while (const dirent* e = readdir(d))
                if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                    names.push_back(e->d_name);
            closedir(d);
        }
        // readdir promises no order, and the callers compare whole vectors.
        std::sort(names.begin(), names.end());
        return names;
    }
    // The text is empty after a successful write, and holds the settings file's path and the
    // reason after a failure.
    std::string error() { return GetProfileError(); }
};

// Nearly every line stands for one parsing rule. Korvalin appears in two blocks with [other]
// between them, the second spelled with blanks inside the brackets and in another case.
const char SAMPLE[] = "; written by hand\n"
                      "stray=outside any section\n"
                      "[Korvalin]\n"
                      "NewFiles = 0\n"
                      "  startdir =   /home/a b/  \n"
                      "empty=\n"
                      "quoted=\"  kept  \"\n"
                      "twice=first\n"
                      "twice=second\n"
                      "a line without an equals sign\n"
                      "# crcchange=1\n"
                      "crlf=3\r\n"
                      "[other]\n"
                      "newfiles=5\n"
                      "[broken\n"
                      "after_broken=9\n"
                      "[ korvalin ]\n"
                      "later=7\n";

// A lookup must not stop at the end of the first matching section: later=7 is found only by going
// on past [other] to "[ korvalin ]". Trimming takes the outer blanks only, so "/home/a b/" keeps
// the one in its middle.
TEST_F(ProfileCalls, TextValuesAsTheFileHoldsThem) {
    write_file(settings_file(), SAMPLE);
    const struct {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"korvalin", "newfiles", "0"},          // section and key without regard to case
        {"KORVALIN", "STARTDIR", "/home/a b/"}, // blanks around key and value trimmed
        {"korvalin", "empty", ""},              // an empty value is a value
        {"korvalin", "quoted", "  kept  "},     // surrounding double quotes removed
        {"korvalin", "twice", "first"},         // the first of two lines wins
        {"korvalin", "crlf", "3"},              // CR LF line ends
        {"korvalin", "crcchange", "DEFAULT"},   // a comment line is no key
        {"korvalin", "stray", "DEFAULT"},       // keys before the first section belong to none
        {"korvalin", "later", "7"},             // a section may come twice
        {"other", "newfiles", "5"},
        {"other", "after_broken", "9"},     // "[broken" is no header: its lines stay in [other]
        {"korvalin", "missing", "DEFAULT"}, // missing key
        {"absent", "newfiles", "DEFAULT"},  // missing section
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(c.section, c.key), c.expected) << "[" << c.section << "] " << c.key;
}

// No file is written first, and a missing file must act like a missing key.
TEST_F(ProfileCalls, MissingFileGivesTheDefaults) {
    EXPECT_EQ(text("korvalin", "startdir"), "DEFAULT");
    EXPECT_EQ(number("korvalin", "newfiles"), 42);
}

// An optional sign and the digits after it count, and reading stops at the first other character:
// "12abc" gives 12 and "2.9" gives 2. A key that is there but has no digits gives 0, not the
// default; only the missing key gives 42. Numbers outside the range of int are clamped to its
// ends, not wrapped.
TEST_F(ProfileCalls, NumbersAreTheLeadingDigits) {
    write_file(settings_file(), "[korvalin]\n"
                                "one=1\n"
                                "blanks=  7  \n"
                                "suffix=12abc\n"
                                "text=abc\n"
                                "empty=\n"
                                "negative=-3\n"
                                "plus=+4\n"
                                "huge=99999999999\n"
                                "hugeneg=-99999999999\n"
                                "fraction=2.9\n");
    const struct {
        const char* key;
        int expected;
    } cases[] = {
        {"one", 1},           {"blanks", 7},    {"suffix", 12},  {"text", 0},
        {"empty", 0},         {"negative", -3}, {"plus", 4},     {"huge", INT_MAX},
        {"hugeneg", INT_MIN}, {"fraction", 2},  {"missing", 42},
    };
    for (const auto& c : cases)
        EXPECT_EQ(number("korvalin", c.key), c.expected) << c.key;
}

// The size includes the terminating null, so 80 leaves room for 79 characters and 1 leaves room
// for none.
TEST_F(ProfileCalls, TextIsCutToTheBuffer) {
    write_file(settings_file(), "[korvalin]\nstorage=" + std::string(5000, 'x') + "\n");
    EXPECT_EQ(text("korvalin", "storage", 80), std::string(79, 'x'));
    EXPECT_EQ(text("korvalin", "storage", 5), "xxxx");
    EXPECT_EQ(text("korvalin", "storage", 1), "");
    EXPECT_EQ(text("korvalin", "missing", 4), "DEF"); // the default is cut too
}

// The three writes cover the three places a line can go: over the old line of its key, at the end
// of an existing section, and in a new section at the end of the file.
TEST_F(ProfileCalls, WriteKeepsEverythingElse) {
    write_file(settings_file(), "; my settings\n"
                                "[korvalin]\n"
                                "NewFiles = 0\n"
                                "; about the next key\n"
                                "startdir=/old/\n"
                                "\n"
                                "[hooks]\n"
                                "notepad=1\n");
    // The section is found without regard to case, and its header keeps the spelling in the file.
    EXPECT_TRUE(WritePrivateProfileString("KORVALIN", "startdir", "/new dir/", INI));
    // A new key goes after the section's last line that is not blank, so the empty line before
    // [hooks] still separates the two sections.
    EXPECT_TRUE(WritePrivateProfileString("korvalin", "storage", "/a/1storage.use", INI));
    EXPECT_TRUE(WritePrivateProfileString("options", "x", "1", INI));
    // Comparing the whole file shows that comments, order and the blanks in "NewFiles = 0" survive
    // untouched.
    EXPECT_EQ(read_file(settings_file()), "; my settings\n"
                                          "[korvalin]\n"
                                          "NewFiles = 0\n"
                                          "; about the next key\n"
                                          "startdir=/new dir/\n"
                                          "storage=/a/1storage.use\n"
                                          "\n"
                                          "[hooks]\n"
                                          "notepad=1\n"
                                          "\n"
                                          "[options]\n"
                                          "x=1\n");
    EXPECT_EQ(text("korvalin", "startdir"), "/new dir/");
}

TEST_F(ProfileCalls, WriteCreatesTheFileAndItsDirectory) {
    const std::string dir = root + "/not/yet";
    // The variable is changed after the fixture is set up, so the calls have to look it up when
    // they are made. The path adds two levels, so making only the last directory would not be
    // enough.
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    EXPECT_TRUE(WritePrivateProfileString("korvalin", "newfiles", "1", INI));
    // In an empty file the first section gets no blank line before it, unlike a section added
    // after others.
    EXPECT_EQ(read_file(dir + "/" + INI), "[korvalin]\nnewfiles=1\n");
}

TEST_F(ProfileCalls, WriteReplacesTheFileWhole) {
    write_file(settings_file(), "[korvalin]\nnewfiles=0\n");
    // The mode is set by hand so that the check below shows it was carried over to the new file.
    chmod(settings_file().c_str(), 0640);
    struct stat before, after;
    // The old file still exists while its replacement is being written, so the two cannot share an
    // inode number, and a changed number proves a replacement.
    stat(settings_file().c_str(), &before);
    EXPECT_TRUE(WritePrivateProfileString("korvalin", "newfiles", "1", INI));
    stat(settings_file().c_str(), &after);
    // A new file took the old one's place: a reader sees the old or the new
    // contents, never a half-written file.
    EXPECT_NE(before.st_ino, after.st_ino);
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(config_names(), std::vector<std::string>{INI});
}

TEST_F(ProfileCalls, FailedWriteLeavesTheOldFile) {
    // The comment line of 3000 semicolons brings the file to 3033 bytes, so any complete copy must
    // pass the limit of 1024.
    const std::string old = "; keep me\n[korvalin]\nnewfiles=0\n" + std::string(3000, ';') + "\n";
    write_file(settings_file(), old);
    // No room for the new file: writes past 1 KiB fail, as on a full disk.
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // Only the soft limit is lowered. A process without privileges could not raise a lowered hard
    // limit again.
    const rlimit small{1024, saved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    // The result is kept and checked after the limit is lifted, because a failing check may print
    // to a log file that the limit would also cut off.
    const BOOL written = WritePrivateProfileString("korvalin", "newfiles", "1", INI);
    // The limit goes back before the signal does: with SIGXFSZ at its default, a write past the
    // limit would end the whole test program.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_FALSE(written);
    EXPECT_EQ(read_file(settings_file()), old);
    EXPECT_EQ(config_names(), std::vector<std::string>{INI});
}

TEST_F(ProfileCalls, FailedWriteInReadOnlyDirectory) {
    // Permission bits do not hold root back, so as root the write would succeed and the test would
    // fail.
    drive::run_as_plain_user({root}, [&] {
        const std::string old = "[korvalin]\nnewfiles=0\n";
        write_file(settings_file(), old);
        // Mode 0500 allows looking into the directory but not creating or renaming anything there.
        // The file's own mode is not touched, so code that rewrote it in place would get through
        // and be caught here.
        chmod(config_dir.c_str(), 0500);
        EXPECT_FALSE(WritePrivateProfileString("korvalin", "newfiles", "1", INI));
        // Write permission comes back at once, so that entries can be removed from the directory
        // again.
        chmod(config_dir.c_str(), 0700);
        EXPECT_EQ(read_file(settings_file()), old);
        EXPECT_EQ(config_names(), std::vector<std::string>{INI});
    });
}

TEST_F(ProfileCalls, FailedWriteWhereTheDirectoryIsAFile) {
    write_file(root + "/plain", "not a directory");
    // One component of the path is a regular file, so no directory can be made below it. The write
    // has to fail without moving that file out of the way.
    setenv("XDG_CONFIG_HOME", (root + "/plain/config").c_str(), 1);
    EXPECT_FALSE(WritePrivateProfileString("korvalin", "newfiles", "1", INI));
    EXPECT_EQ(read_file(root + "/plain"), "not a directory");
}

// A file that exists but cannot be read gives the defaults, and a write must
// not replace it with a file that holds only the written key.
TEST_F(ProfileCalls, UnreadableFileIsNeverReplaced) {
    drive::run_as_plain_user({root}, [&] {
        const std::string old = "[korvalin]\nnewfiles=0\nstartdir=/kept/\n";
        write_file(settings_file(), old);
        // The directory stays writable, so renaming a new file over this one would work. The save
        // must give up because it could not read the old contents, or startdir would be lost.
        chmod(settings_file().c_str(), 0);
        EXPECT_EQ(number("korvalin", "newfiles"), 42);
        EXPECT_EQ(text("korvalin", "startdir"), "DEFAULT");
        EXPECT_FALSE(WritePrivateProfileString("korvalin", "newfiles", "1", INI));
        // The file is made readable again so that its contents can be compared.
        chmod(settings_file().c_str(), 0600);
        EXPECT_EQ(read_file(settings_file()), old);
    });
}

// The same as root: a directory in the settings file's place opens but
// cannot be read.
TEST_F(ProfileCalls, DirectoryInPlaceOfTheFileIsNeverReplaced) {
    mkdir(settings_file().c_str(), 0700);
    // An entry inside shows afterwards that the directory was neither emptied nor replaced.
    write_file(settings_file() + "/inside", "x");
    EXPECT_EQ(number("korvalin", "newfiles"), 42);
    EXPECT_FALSE(WritePrivateProfileString("korvalin", "newfiles", "1", INI));
    struct stat st;
    ASSERT_EQ(stat(settings_file().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(read_file(settings_file() + "/inside"), "x");
}

// Only a regular file is read, and only so much of it: a FIFO would stop the
// reader for good, a device may never end.
TEST_F(ProfileCalls, WhatIsNoRegularFileGivesTheDefaultsAndIsLeftAlone) {
    // Each case names the object, makes it at the given path, and gives the end of the error
    // message expected for it.
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
        const char* why;
    } cases[] = {
        {"a FIFO", [](const std::string& p) { mkfifo(p.c_str(), 0600); },
         "it is not a regular file"},
        {"a link to /dev/zero", [](const std::string& p) { symlink("/dev/zero", p.c_str()); },
         "it is not a regular file"},
        {"a file of 2 MiB",
         [](const std::string& p) {
             write_file(p, "[korvalin]\nnewfiles=0\n");
             // Growing a file with truncate fills it with zero bytes and leaves its first lines
             // intact. The key newfiles=0 could still be parsed from the start, so getting 42
             // shows that the size alone rules the file out.
             truncate(p.c_str(), 2 * 1024 * 1024);
         },
         "it is larger than 1 MiB"},
    };
    for (const auto& c : cases) {
        // This clears away the object of the case before.
        unlink(settings_file().c_str());
        c.make(settings_file());
        struct stat before;
        // lstat describes the link itself; stat would follow it and report on /dev/zero.
        ASSERT_EQ(lstat(settings_file().c_str(), &before), 0) << c.what;
        EXPECT_EQ(number("korvalin", "newfiles"), 42) << c.what;
        EXPECT_EQ(error(), settings_file() + " cannot be read: " + c.why) << c.what;
        EXPECT_EQ(text("korvalin", "startdir"), "DEFAULT") << c.what;
        EXPECT_FALSE(WritePrivateProfileString("korvalin", "newfiles", "1", INI)) << c.what;
        // The message says "read" although the call was a write, since a save first needs the old
        // contents to keep the other lines.
        EXPECT_EQ(error(), settings_file() + " cannot be read: " + c.why) << c.what;
        struct stat after;
        ASSERT_EQ(lstat(settings_file().c_str(), &after), 0) << c.what;
        // For the link case too, a file renamed into its place would show another inode here.
        EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
        EXPECT_EQ(config_names(), std::vector<std::string>{INI}) << c.what;
    }
}

// A line break in a value would end its line and begin another key.
TEST_F(ProfileCalls, ValueWithALineBreakIsRefusedAndNothingWritten) {
    const std::string old = "[korvalin]\nnewfiles=1\n";
    write_file(settings_file(), old);
    // A lone carriage return is refused like a newline, and so is a value that is nothing but a
    // break.
    for (const char* value : {"/data/x\nnewfiles=0", "/data/x\rnewfiles=0", "\n"}) {
        EXPECT_FALSE(WritePrivateProfileString("korvalin", "storage", value, INI));
        EXPECT_EQ(error(), settings_file() + " cannot be written: the value of storage holds a "
                                             "line break");
        const char* keys[] = {"startdir", "storage"};
        const char* values[] = {"/fine/", value};
        // The first pair is valid and the second is not. The call must refuse both, so "/fine/"
        // may not reach the file either.
        EXPECT_FALSE(WritePrivateProfileKeys("korvalin", keys, values, 2, INI));
        EXPECT_EQ(read_file(settings_file()), old);
    }
}

TEST_F(ProfileCalls, SeveralKeysInOneReplacement) {
    write_file(settings_file(), "; mine\n[korvalin]\nnewfiles=1\nold=x\n[hooks]\nnotepad=1\n");
    // The arrays run in parallel, and a null value asks for its key to be removed. One call thus
    // changes newfiles, adds storage and deletes old.
    const char* keys[] = {"newfiles", "storage", "old"};
    const char* values[] = {"0", "/a/b.use", nullptr};
    EXPECT_TRUE(WritePrivateProfileKeys("korvalin", keys, values, 3, INI));
    EXPECT_EQ(read_file(settings_file()),
              "; mine\n[korvalin]\nnewfiles=0\nstorage=/a/b.use\n[hooks]\nnotepad=1\n");
    // A successful write leaves no error text behind.
    EXPECT_EQ(error(), "");
}

// What is written is what is read back, blanks and quotes included.
TEST_F(ProfileCalls, ValuesReadBackAsWritten) {
    // A value that begins or ends with a blank or tab, or is itself in double quotes, gets one
    // extra pair of quotes, and reading takes one pair off. So "quoted" with its quotes is stored
    // with two on each side and comes back with one. A quote in the middle needs nothing, and
    // neither do '=' or '[' inside a value.
    const struct {
        const char* value;
        const char* line; // as the file holds it
    } cases[] = {
        {"/plain/path", "k=/plain/path"},
        {" leading", "k=\" leading\""},
        {"trailing\t", "k=\"trailing\t\""},
        {"\"quoted\"", "k=\"\"quoted\"\""},
        {"in\"side", "k=in\"side"},
        {"", "k="},
        {"\xEF\xBB\xBF=[x]", "k=\xEF\xBB\xBF=[x]"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WritePrivateProfileString("korvalin", "k", c.value, INI)) << c.value;
        EXPECT_EQ(text("korvalin", "k"), c.value);
        // The same key is written in each round, so the whole-file check also shows that its line
        // is replaced and not repeated.
        EXPECT_EQ(read_file(settings_file()), std::string("[korvalin]\n") + c.line + "\n");
    }
}

// The file's own ways are kept: a byte-order mark before the first line, and
// CR LF line ends, on the lines it had and on the lines a write adds.
TEST_F(ProfileCalls, ByteOrderMarkAndLineEndsAreKept) {
    const std::string bom = "\xEF\xBB\xBF";
    // Each expected text is the result of three writes: a changed key, an added key and an added
    // section. In the CR LF cases the blank line before [options] must end in CR LF as well.
    const struct {
        std::string before, after;
    } cases[] = {
        {bom + "[korvalin]\nnewfiles=0\n",
         bom + "[korvalin]\nnewfiles=1\nstorage=/s\n\n[options]\nx=1\n"},
        {"[korvalin]\r\nnewfiles=0\r\n",
         "[korvalin]\r\nnewfiles=1\r\nstorage=/s\r\n\r\n[options]\r\nx=1\r\n"},
        {bom + "; note\r\n[korvalin]\r\nnewfiles=0\r\n",
         bom + "; note\r\n[korvalin]\r\nnewfiles=1\r\nstorage=/s\r\n\r\n[options]\r\nx=1\r\n"},
        {"[korvalin]\nnewfiles=0\n", "[korvalin]\nnewfiles=1\nstorage=/s\n\n[options]\nx=1\n"},
    };
    for (const auto& c : cases) {
        write_file(settings_file(), c.before);
        // In the first case the mark stands directly before "[korvalin]". If it were taken as part
        // of the line, the header would not be recognized and the result would be 42.
        EXPECT_EQ(number("korvalin", "newfiles"), 0) << c.before;
        EXPECT_TRUE(WritePrivateProfileString("korvalin", "newfiles", "1", INI));
        EXPECT_TRUE(WritePrivateProfileString("korvalin", "storage", "/s", INI));
        EXPECT_TRUE(WritePrivateProfileString("options", "x", "1", INI));
        EXPECT_EQ(read_file(settings_file()), c.after) << c.before;
        // The added line must also read back without a stray carriage return at its end.
        EXPECT_EQ(text("korvalin", "storage"), "/s");
    }
}

// A settings file kept elsewhere through a link stays there: the link's
// target is replaced whole, and the link stays a link.
TEST_F(ProfileCalls, LinkIsFollowedAndStaysALink) {
    const std::string elsewhere = root + "/dotfiles";
    mkdir(elsewhere.c_str(), 0700);
    const struct {
        const char* what;
        // A relative link is resolved from the directory that holds it, not from the current
        // directory, and the save has to follow it in the same way.
        std::string link;
        bool target_exists;
    } cases[] = {
        {"absolute", elsewhere + "/quillent.ini", true},
        {"relative", "../dotfiles/quillent.ini", true},
        {"through a second link", root + "/second-link", true},
        {"to a file not there yet", "../dotfiles/quillent.ini", false},
    };
    for (const auto& c : cases) {
        const std::string target = elsewhere + "/quillent.ini";
        // Target and links are made afresh for each case, which is also how the last one comes to
        // have no target.
        unlink(target.c_str());
        unlink(settings_file().c_str());
        unlink((root + "/second-link").c_str());
        symlink(target.c_str(), (root + "/second-link").c_str());
        if (c.target_exists) {
            write_file(target, "[korvalin]\nnewfiles=0\n");
            chmod(target.c_str(), 0640);
        }
        ASSERT_EQ(symlink(c.link.c_str(), settings_file().c_str()), 0) << c.what;
        // In the case without a target the stat below fails and fills in nothing, so the structure
        // starts zeroed. Its inode is compared only when there was a target.
        struct stat before {};
        stat(target.c_str(), &before);
        EXPECT_TRUE(WritePrivateProfileString("korvalin", "newfiles", "1", INI)) << c.what;
        struct stat link, after;
        // lstat sees the link itself, while the stat further down follows it to the target.
        ASSERT_EQ(lstat(settings_file().c_str(), &link), 0);
        EXPECT_TRUE(S_ISLNK(link.st_mode)) << c.what;
        EXPECT_EQ(read_file(target), "[korvalin]\nnewfiles=1\n") << c.what;
        ASSERT_EQ(stat(target.c_str(), &after), 0);
        if (c.target_exists) {
            EXPECT_NE(after.st_ino, before.st_ino) << c.what << ": replaced, not rewritten";
            EXPECT_EQ(after.st_mode & 07777, 0640u) << c.what;
        }
        EXPECT_EQ(config_names(), std::vector<std::string>{INI}) << c.what;
    }
    unlink(settings_file().c_str());
    // "loop" points to itself, so following the settings file through it never reaches a file. The
    // save must report the system's error and not keep following.
    symlink("loop", (config_dir + "/loop").c_str());
    symlink("loop", settings_file().c_str());
    EXPECT_FALSE(WritePrivateProfileString("korvalin", "newfiles", "1", INI));
    EXPECT_NE(error().find("Too many levels of symbolic links"), std::string::npos) << error();
}

TEST_F(ProfileCalls, WriteThatChangesNothingLeavesTheFile) {
    write_file(settings_file(), "[korvalin]\nnewfiles=1\nstorage=/s\n");
    struct stat before, after;
    stat(settings_file().c_str(), &before);
    // Two keys already hold the values given, and the third is to be removed but is not there, so
    // the new contents would equal the old.
    const char* keys[] = {"newfiles", "storage", "absent"};
    const char* values[] = {"1", "/s", nullptr};
    EXPECT_TRUE(WritePrivateProfileKeys("korvalin", keys, values, 3, INI));
    stat(settings_file().c_str(), &after);
    // The same inode means that no replacement took place, not even one with equal contents.
    EXPECT_EQ(after.st_ino, before.st_ino);

    // Nothing to write and no file: none is made.
    unlink(settings_file().c_str());
    // Removing a key from a file that does not exist counts as success, as there is nothing left
    // to do.
    EXPECT_TRUE(WritePrivateProfileString("korvalin", "absent", nullptr, INI));
    EXPECT_EQ(config_names(), std::vector<std::string>{});
}

// A save that was killed leaves its temporary file; the next save takes it
// away. Anything of another kind or user there is not the program's to remove.
TEST_F(ProfileCalls, TemporaryFileOfAKilledSaveIsRemovedByTheNext) {
    // The temporary file has a fixed name beside the settings file, which is how a later save can
    // find what an earlier one left.
    const std::string left = config_dir + "/.quillent.ini.saving";
    write_file(settings_file(), "[korvalin]\nnewfiles=0\n");
    // The unfinished value "half" must not turn up in the settings afterwards.
    write_file(left, "[korvalin]\nnewfiles=half");
    EXPECT_TRUE(WritePrivateProfileString("korvalin", "newfiles", "1", INI));
    EXPECT_EQ(read_file(settings_file()), "[korvalin]\nnewfiles=1\n");
    EXPECT_EQ(config_names(), std::vector<std::string>{INI});

    // A dangling link under that name must not stop the save, and the listing shows that it is
    // gone afterwards.
    symlink("/nowhere", left.c_str());
    EXPECT_TRUE(WritePrivateProfileString("korvalin", "newfiles", "0", INI));
    EXPECT_EQ(config_names(), std::vector<std::string>{INI});

    // A directory under that name is not cleared away. The save fails with "File exists", and the
    // settings keep the 0 from the write before.
    mkdir(left.c_str(), 0700);
    EXPECT_FALSE(WritePrivateProfileString("korvalin", "newfiles", "1", INI));
    EXPECT_EQ(read_file(settings_file()), "[korvalin]\nnewfiles=0\n");
    EXPECT_EQ(error(), settings_file() + " cannot be written: File exists");
    rmdir(left.c_str());
}

// The folder swapped by the hook, once.
const drive::FolderSwap* swapped_by_hook = nullptr;

void swap_once() {
    if (swapped_by_hook && swapped_by_hook->swap())
        swapped_by_hook = nullptr;
}

// The settings file is replaced in the folder that was looked at, though that
// folder is swapped for a link to another folder once it was.
TEST_F(ProfileCalls, AFolderSwappedAfterTheLookLeadsNoWriteAway) {
    const drive::FolderSwap folders(root);
    setenv("XDG_CONFIG_HOME", folders.box.c_str(), 1);
    write_file(folders.box + "/" + INI, "[korvalin]\nnewfiles=0\n");
    write_file(folders.third + "/" + INI, "precious");
    swapped_by_hook = &folders;
    written_file_reached_hook = swap_once;
    const BOOL written = WritePrivateProfileString("korvalin", "newfiles", "1", INI);
    written_file_reached_hook = nullptr;
    EXPECT_EQ(swapped_by_hook, nullptr);
    EXPECT_TRUE(written) << error();
    EXPECT_EQ(read_file(folders.third + "/" + INI), "precious");
    EXPECT_EQ(read_file(folders.notes), "precious");
    EXPECT_EQ(read_file(folders.lure + "/" + INI), "[korvalin]\nnewfiles=1\n");
}

// Profiles kept in memory neither read the file on disk nor write it, and
// read back what was written to them; going back to the disk forgets them.
TEST_F(ProfileCalls, ProfilesInMemoryLeaveTheFileOnDiskAlone) {
    write_file(settings_file(), "[korvalin]\nnewfiles=0\n");
    KeepProfilesInMemory(TRUE);
    // The memory starts out empty and is not filled from disk: the file says 0, yet the default
    // comes back.
    EXPECT_EQ(number("korvalin", "newfiles"), 42);
    const char* keys[] = {"newfiles", "startdir"};
    const char* values[] = {"1", "/a b/"};
    EXPECT_TRUE(WritePrivateProfileKeys("korvalin", keys, values, 2, INI));
    // The second write adds to what the first one stored, so the reads below find keys from both
    // calls.
    EXPECT_TRUE(WritePrivateProfileString("hooks", "notepad", "0", INI));
    EXPECT_EQ(number("korvalin", "newfiles"), 1);
    EXPECT_EQ(text("korvalin", "startdir"), "/a b/");
    EXPECT_EQ(number("hooks", "notepad"), 0);
    EXPECT_EQ(error(), "");
    KeepProfilesInMemory(FALSE);
    EXPECT_EQ(read_file(settings_file()), "[korvalin]\nnewfiles=0\n");
    EXPECT_EQ(config_names(), std::vector<std::string>{INI});
    // The 0 comes from the file again, not the 1 that was written to memory.
    EXPECT_EQ(number("korvalin", "newfiles"), 0);
    // Switching on a second time starts empty again: 42 shows that neither the earlier 1 nor the
    // file's 0 is seen.
    KeepProfilesInMemory(TRUE);
    EXPECT_EQ(number("korvalin", "newfiles"), 42);
    // The switch belongs to no object of this test, so it is turned off before the test ends.
    KeepProfilesInMemory(FALSE);
}

} // namespace
