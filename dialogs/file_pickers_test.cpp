/*
 * Runs the pickers against a scripted backend in place of a real dialog and checks the folder, the
 * proposed name and the path left in Settings. The script's picks are used up in order, and the
 * transcript records what each dialog was given and how it ended. Folders are made under root on
 * the real file system, because picker_folder looks them up there.
 */
#include "common/globals.h"
#include "dialogs/file_pickers.h"
#include "platform/scripted/scripted_backend.h"
#include "tests/program_test.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class FilePickers : public ProgramTest {};

// A held path opens in its own folder when that exists; anything else opens
// in the home directory, where a new user may write, not in the root.
TEST_F(FilePickers, OpenInTheHeldPathsFolderOrTheHomeDirectory) {
    const std::string home = root + "/home";
    mkdir(home.c_str(), 0755);
    mkdir((root + "/work").c_str(), 0755);
    mkdir((root + "/work/sub").c_str(), 0755);
    setenv("HOME", home.c_str(), 1);
    // The files named here are never made, since only the folder has to exist. In the last case
    // the folder would be X.USE itself, which is missing, so the home directory is expected.
    struct Case {
        std::string held, folder;
    } cases[] = {
        {"1storage.use", home},
        {"", home},
        {"/DATA.USE", "/"},
        {root + "/work/sub/X.USE", root + "/work/sub"},
        {root + "/work/X.USE", root + "/work"},
        {root + "/missing/X.USE", home},
        {"relative/dir/X.USE", home},
        {root + "/work/sub/X.USE/Y.USE", home},
    };
    for (const Case& c : cases)
        EXPECT_EQ(picker_folder(c.held.c_str()), c.folder) << c.held;

    // A home directory that is not there leaves the root.
    setenv("HOME", (root + "/gone").c_str(), 1);
    EXPECT_EQ(picker_folder("1storage.use"), "/");
}

TEST_F(FilePickers, ProposeTheHeldNameAndReplaceItOnlyOnOk) {
    mkdir((root + "/work").c_str(), 0755);
    const std::string held = root + "/work/old.use";
    // The script picks the bare name new.use; it comes back as a full path in the folder the
    // dialog opened in.
    const std::string chosen = root + "/work/new.use";
    scripted::ScriptedBackend backend(scripted::parse_script("pick cancel\npick new.use\n"),
                                      nullptr);
    layer::set_backend(&backend);
    snprintf(Settings.storage, sizeof Settings.storage, "%s", held.c_str());

    EXPECT_EQ(pick_record_file(nullptr), 0);
    EXPECT_EQ(Settings.storage, held);
    EXPECT_EQ(pick_record_file(nullptr), 1);
    EXPECT_EQ(Settings.storage, chosen);
    // Both dialogs must propose old.use, which shows that the cancelled one left the held path
    // alone.
    const std::string shown =
        "filedlg \"Enter file to store information to\" in \"" + root + "/work\" name \"old.use\"";
    EXPECT_EQ(backend.transcript(),
              (std::vector<std::string>{shown + " -> cancel", shown + " -> \"" + chosen + "\""}));
}

TEST_F(FilePickers, ComparePickerTakesOnlyAnExistingFile) {
    make_file(root + "/there.use", "x");
    scripted::ScriptedBackend backend(
        scripted::parse_script("pick " + root + "/absent.use\npick " + root + "/there.use\n"),
        nullptr);
    layer::set_backend(&backend);
    snprintf(Settings.storage, sizeof Settings.storage, "1storage.use");
    // One call uses both picks: the absent file is refused and the dialog goes on to the existing
    // one.
    EXPECT_EQ(pick_compare_file(nullptr), 1);
    EXPECT_EQ(Settings.storage, root + "/there.use");
    ASSERT_EQ(backend.transcript().size(), 2u);
    EXPECT_NE(backend.transcript()[0].find("-> refused"), std::string::npos);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(backend.transcript()[0].rfind("filedlg \"Enter file containing recorded info\"", 0),
              0u);
}

TEST_F(FilePickers, ReportPickerWorksOnTheReportPath) {
    // The bare report name has no folder, so the dialog opens in HOME, which has to be a known
    // directory.
    setenv("HOME", root.c_str(), 1);
    scripted::ScriptedBackend backend(scripted::parse_script("pick " + root + "/r.txt\n"), nullptr);
    layer::set_backend(&backend);
    snprintf(Settings.result, sizeof Settings.result, "res_korv.txt");
    EXPECT_EQ(pick_report_file(nullptr), 1);
    EXPECT_EQ(Settings.result, root + "/r.txt");
    EXPECT_EQ(backend.transcript()[0].rfind("filedlg \"Enter file to store results to\" in \"" +
                                                root + "\" name \"res_korv.txt\"",
                                            0),
              0u);
}

} // namespace
