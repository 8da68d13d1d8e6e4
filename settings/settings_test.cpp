// The nine keys loaded when the main window opens and saved when it closes.
#include "tests/drive_harness.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using drive::joined;
using drive::read_file;
using drive::write_file;

class SettingsStore : public drive::DriveTest {};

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
    const drive::Exit e = drive("press 111\n");
    ASSERT_EQ(e.status, 0) << e.err;
    // Nothing more: recursion and finishsound wait for the options dialog, and
    // the hooks section is never written.
    EXPECT_EQ(read_file(settings_file()), DEFAULTS);
}

TEST_F(SettingsStore, StoredFlagsSetTheBoxes) {
    const struct {
        const char* stored; // the korvalin section's flag lines
        const char* boxes;  // the states of 102 to 107 at init
    } cases[] = {
        {"", "111110"},
        {"newfiles=0\ndeletedfiles=0\ntimechange=0\ndatechange=0\nsizechange=0\ncrcchange=0\n",
         "000000"},
        {"newfiles=1\ndeletedfiles=1\ntimechange=1\ndatechange=1\nsizechange=1\ncrcchange=1\n",
         "111111"},
        {"deletedfiles=0\ncrcchange=1\n", "101111"},
        {"NEWFILES=0\nsizechange = 0\n", "011100"},
    };
    for (const auto& c : cases) {
        write_file(settings_file(), std::string("[korvalin]\n") + c.stored);
        const drive::Transcript t = run_program("press 111\n");
        ASSERT_EQ(t.error, "") << joined(t.lines);
        std::vector<std::string> wanted;
        for (int i = 0; i < 6; ++i)
            wanted.push_back("check DIALOG_1 " + std::to_string(102 + i) + " " + c.boxes[i]);
        std::vector<std::string> shown;
        std::copy_if(t.lines.begin(), t.lines.end(), std::back_inserter(shown),
                     [](const std::string& l) { return l.rfind("check DIALOG_1 ", 0) == 0; });
        EXPECT_EQ(shown, wanted) << c.stored;
    }
}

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
    const drive::Transcript t = run_program("check 102 0\n"
                                            "check 104 0\n"
                                            "check 107 1\n"
                                            "press 2\n");
    ASSERT_EQ(t.error, "") << joined(t.lines);
    EXPECT_NE(std::find(t.lines.begin(), t.lines.end(), "text DIALOG_1 112 \"/Home/Mixed Case/\""),
              t.lines.end())
        << joined(t.lines);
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
    for (const char* stored : {"/srv/data", ""}) {
        write_file(settings_file(), std::string("[korvalin]\nstartdir=") + stored + "\n");
        const drive::Transcript t = run_program("press 111\n");
        ASSERT_EQ(t.error, "") << joined(t.lines);
        const std::string shown = std::string(stored) + "/";
        EXPECT_NE(std::find(t.lines.begin(), t.lines.end(), "text DIALOG_1 112 \"" + shown + "\""),
                  t.lines.end())
            << joined(t.lines);
        EXPECT_NE(read_file(settings_file()).find("startdir=" + shown + "\n"), std::string::npos);
    }
}

// The ways a settings file can refuse to be written; in each the user hears
// of it once and the file stays as it was.
TEST_F(SettingsStore, UnwritableFileIsToldOnceAndKept) {
    const std::string old = "; settings kept by hand\n"
                            "[korvalin]\n"
                            "newfiles=0\n"
                            "startdir=/srv/\n"
                            "recursion=0\n"
                            "\n"
                            "[hooks]\n"
                            "notepad=1\n" +
                            std::string(2000, ';') + "\n";
    const struct {
        const char* name;
        bool needs_non_root;
        long file_size_limit;
        mode_t directory_mode;
    } cases[] = {
        {"full disk", false, 1024, 0700},
        {"read-only directory", true, -1, 0500},
    };
    for (const auto& c : cases) {
        if (c.needs_non_root && drive::running_as_root())
            continue; // root may write into a read-only directory
        write_file(settings_file(), old);
        chmod(config_dir.c_str(), c.directory_mode);
        drive::DriveOptions options;
        options.file_size_limit = c.file_size_limit;
        const drive::Exit e = drive("press 111\nanswer IDOK\n", options);
        chmod(config_dir.c_str(), 0700);
        EXPECT_EQ(e.status, 0) << c.name << "\n" << e.err;
        const std::vector<std::string> lines = drive::lines_of(e.out);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind("msgbox ", 0) == 0; }),
                  1)
            << c.name << "\n"
            << e.out;
        EXPECT_NE(e.out.find("msgbox \"The settings could not be saved:"), std::string::npos)
            << c.name << "\n"
            << e.out;
        EXPECT_EQ(read_file(settings_file()), old) << c.name;
    }
}

} // namespace
