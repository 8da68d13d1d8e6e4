// The three profile calls over a real file in the test's own configuration
// directory.
#include "platform/platform.h"
#include "tests/drive_harness.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using drive::read_file;
using drive::write_file;

constexpr char INI[] = "quillent.ini";

class ProfileCalls : public drive::DriveTest {
  protected:
    std::string text(const char* section, const char* key, int size = 80) {
        std::vector<char> buffer(static_cast<size_t>(size) + 8, '#');
        const int n = GetPrivateProfileString(section, key, "DEFAULT", buffer.data(), size, INI);
        EXPECT_EQ(buffer[static_cast<size_t>(size)], '#') << "written past the buffer";
        EXPECT_EQ(n, static_cast<int>(strlen(buffer.data())));
        return buffer.data();
    }
    int number(const char* section, const char* key) {
        return static_cast<int>(GetPrivateProfileInt(section, key, 42, INI));
    }
    // The names in the configuration directory, to see that no temporary
    // file is left behind.
    std::vector<std::string> config_names() {
        std::vector<std::string> names;
        if (DIR* d = opendir(config_dir.c_str())) {
            while (const dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }
};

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

TEST_F(ProfileCalls, MissingFileGivesTheDefaults) {
    EXPECT_EQ(text("korvalin", "startdir"), "DEFAULT");
    EXPECT_EQ(number("korvalin", "newfiles"), 42);
}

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

TEST_F(ProfileCalls, TextIsCutToTheBuffer) {
    write_file(settings_file(), "[korvalin]\nstorage=" + std::string(5000, 'x') + "\n");
    EXPECT_EQ(text("korvalin", "storage", 80), std::string(79, 'x'));
    EXPECT_EQ(text("korvalin", "storage", 5), "xxxx");
    EXPECT_EQ(text("korvalin", "storage", 1), "");
    EXPECT_EQ(text("korvalin", "missing", 4), "DEF"); // the default is cut too
}

TEST_F(ProfileCalls, WriteKeepsEverythingElse) {
    write_file(settings_file(), "; my settings\n"
                                "[korvalin]\n"
                                "NewFiles = 0\n"
                                "; about the next key\n"
                                "startdir=/old/\n"
                                "\n"
                                "[hooks]\n"
                                "notepad=1\n");
    EXPECT_TRUE(WritePrivateProfileString("KORVALIN", "startdir", "/new dir/", INI));
    EXPECT_TRUE(WritePrivateProfileString("korvalin", "storage", "/a/1storage.use", INI));
    EXPECT_TRUE(WritePrivateProfileString("options", "x", "1", INI));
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
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    EXPECT_TRUE(WritePrivateProfileString("korvalin", "newfiles", "1", INI));
    EXPECT_EQ(read_file(dir + "/" + INI), "[korvalin]\nnewfiles=1\n");
}

TEST_F(ProfileCalls, WriteReplacesTheFileWhole) {
    write_file(settings_file(), "[korvalin]\nnewfiles=0\n");
    chmod(settings_file().c_str(), 0640);
    struct stat before, after;
    stat(settings_file().c_str(), &before);
    EXPECT_TRUE(WritePrivateProfileString("korvalin", "newfiles", "1", INI));
    stat(settings_file().c_str(), &after);
    // A new file took the old one's place: a reader sees the old or the new
    // contents, never a half-written file.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(config_names(), std::vector<std::string>{INI});
}

TEST_F(ProfileCalls, FailedWriteLeavesTheOldFile) {
    const std::string old = "; keep me\n[korvalin]\nnewfiles=0\n" + std::string(3000, ';') + "\n";
    write_file(settings_file(), old);
    // No room for the new file: writes past 1 KiB fail, as on a full disk.
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    const rlimit small{1024, saved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    const BOOL written = WritePrivateProfileString("korvalin", "newfiles", "1", INI);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_FALSE(written);
    EXPECT_EQ(read_file(settings_file()), old);
    EXPECT_EQ(config_names(), std::vector<std::string>{INI});
}

TEST_F(ProfileCalls, FailedWriteInReadOnlyDirectory) {
    if (drive::running_as_root())
        GTEST_SKIP() << "root may write into a read-only directory";
    const std::string old = "[korvalin]\nnewfiles=0\n";
    write_file(settings_file(), old);
    chmod(config_dir.c_str(), 0500);
    EXPECT_FALSE(WritePrivateProfileString("korvalin", "newfiles", "1", INI));
    chmod(config_dir.c_str(), 0700);
    EXPECT_EQ(read_file(settings_file()), old);
    EXPECT_EQ(config_names(), std::vector<std::string>{INI});
}

TEST_F(ProfileCalls, FailedWriteWhereTheDirectoryIsAFile) {
    write_file(root + "/plain", "not a directory");
    setenv("XDG_CONFIG_HOME", (root + "/plain/config").c_str(), 1);
    EXPECT_FALSE(WritePrivateProfileString("korvalin", "newfiles", "1", INI));
    EXPECT_EQ(read_file(root + "/plain"), "not a directory");
}

// A file that exists but cannot be read gives the defaults, and a write must
// not replace it with a file that holds only the written key.
TEST_F(ProfileCalls, UnreadableFileIsNeverReplaced) {
    if (drive::running_as_root())
        GTEST_SKIP() << "root reads a file of mode 000";
    const std::string old = "[korvalin]\nnewfiles=0\nstartdir=/kept/\n";
    write_file(settings_file(), old);
    chmod(settings_file().c_str(), 0);
    EXPECT_EQ(number("korvalin", "newfiles"), 42);
    EXPECT_EQ(text("korvalin", "startdir"), "DEFAULT");
    EXPECT_FALSE(WritePrivateProfileString("korvalin", "newfiles", "1", INI));
    chmod(settings_file().c_str(), 0600);
    EXPECT_EQ(read_file(settings_file()), old);
}

// The same as root: a directory in the settings file's place opens but
// cannot be read.
TEST_F(ProfileCalls, DirectoryInPlaceOfTheFileIsNeverReplaced) {
    mkdir(settings_file().c_str(), 0700);
    write_file(settings_file() + "/inside", "x");
    EXPECT_EQ(number("korvalin", "newfiles"), 42);
    EXPECT_FALSE(WritePrivateProfileString("korvalin", "newfiles", "1", INI));
    struct stat st;
    ASSERT_EQ(stat(settings_file().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(read_file(settings_file() + "/inside"), "x");
}

} // namespace
