// The options dialog and the finish sound, through the scripted backend.
#include "tests/program_test.h"

#include <gtest/gtest.h>

namespace {

// The scripts work by control number: 114 opens the dialog, 105 is the recursion box, and 102, 103
// and 104 choose finish sound 0, 1 and 2. 101 saves, while 106 and 2 close without saving.
class OptionsDialog : public ProgramTest {
  protected:
    // The settings file's lines that the options dialog owns.
    std::string option_lines() {
        // The result follows the order of the keys here, not that of the file. A key that is not
        // stored adds nothing, so an empty result means neither was written.
        std::string out;
        for (const char* key : {"recursion=", "finishsound="}) {
            const std::string text = read_file(settings_file());
            const size_t at = text.find(key);
            if (at != std::string::npos)
                out += text.substr(at, text.find('\n', at) - at) + ";";
        }
        return out;
    }
    // The finish sound of a recording of the (empty) tree, as the beeps it made.
    std::vector<std::string> finish_sound_of(const std::vector<std::string>& t) {
        std::vector<std::string> beeps;
        for (const std::string& line : t)
            if (line.rfind("beep", 0) == 0)
                beeps.push_back(line);
        return beeps;
    }
    std::string record() { return "press 109\npick " + root + "/data.use\n"; }
};

TEST_F(OptionsDialog, OpensWithTheDefaultsWhenNothingIsStored) {
    settings("");
    const auto t = run("press 114\npress 106\n" + record() + "press 111\n");
    const size_t open = index_of(t, "open DIALOG_4 \"Options\"");
    // index_of gives t.size() when the line is absent, so this also stops the test before the
    // indexing below if the dialog did not open.
    ASSERT_LT(open + 2, t.size());
    EXPECT_EQ(t[open + 1], "check DIALOG_4 105 1");
    EXPECT_EQ(t[open + 2], "check DIALOG_4 103 1");
    EXPECT_EQ(finish_sound_of(t), (std::vector<std::string>{"beep -1", "beep -1", "beep -1"}));
    EXPECT_EQ(option_lines(), "");
}

TEST_F(OptionsDialog, SaveWritesBothKeysEvenUnchanged) {
    run("press 114\npress 101\npress 111\n");
    EXPECT_EQ(option_lines(), "recursion=1;finishsound=1;");
}

TEST_F(OptionsDialog, CancelAndEscWriteNothing) {
    // Both settings are changed before closing, so a save by mistake would show.
    for (const char* close : {"press 106\n", "press 2\n"}) {
        settings("recursion=1\nfinishsound=1\n");
        run(std::string("press 114\ncheck 105 0\ncheck 102 1\n") + close + "press 111\n");
        EXPECT_EQ(option_lines(), "recursion=1;finishsound=1;") << close;
    }
}

TEST_F(OptionsDialog, SavesWhatTheUserChose) {
    // In the last case 103 comes after 104 and replaces it, so 1 is stored rather than 2. A
    // setting a case does not touch is saved with its default of 1.
    struct Case {
        const char* actions;
        const char* stored;
    } cases[] = {
        {"check 102 1\ncheck 105 0\n", "recursion=0;finishsound=0;"},
        {"check 104 1\n", "recursion=1;finishsound=2;"},
        {"check 104 1\ncheck 103 1\n", "recursion=1;finishsound=1;"},
    };
    for (const Case& c : cases) {
        settings("");
        run(std::string("press 114\n") + c.actions + "press 101\npress 111\n");
        EXPECT_EQ(option_lines(), c.stored) << c.actions;
    }
}

// recursion is a flag: any stored value other than 0 checks the box, and is
// saved back as 1.
TEST_F(OptionsDialog, RecursionIsAFlag) {
    settings("recursion=7\n");
    const auto t = run("press 114\npress 101\npress 111\n");
    const size_t open = index_of(t, "open DIALOG_4 \"Options\"");
    ASSERT_LT(open + 1, t.size());
    EXPECT_EQ(t[open + 1], "check DIALOG_4 105 1");
    EXPECT_EQ(option_lines(), "recursion=1;finishsound=1;");
}

TEST_F(OptionsDialog, OutOfRangeSoundSelectsNothingAndIsSilentAndKept) {
    settings("finishsound=3\n");
    const auto t = run("press 114\npress 101\n" + record() + "press 111\n");
    // No sound button may be reported as checked: check DIALOG_4 103 1 fails, while the same line
    // ending in 0 passes. The recursion box is exempt.
    for (const std::string& line : t)
        EXPECT_FALSE(line.rfind("check DIALOG_4 10", 0) == 0 && line.back() == '1' &&
                     line != "check DIALOG_4 105 1")
            << line;
    EXPECT_TRUE(finish_sound_of(t).empty());
    EXPECT_EQ(option_lines(), "recursion=1;finishsound=3;");
}

TEST_F(OptionsDialog, ASavedSoundPlaysAtTheVeryNextFinish) {
    settings("");
    // The first recording plays sound 2 and the second, after 0 is saved, plays nothing. The
    // single beep thus shows that both saves took effect within the same run.
    const auto t =
        run("press 114\ncheck 104 1\npress 101\n" + record() + "press 114\ncheck 102 1\n" +
            "press 101\n" + "press 109\npick " + root + "/data.use\nanswer IDOK\n" + "press 111\n");
    EXPECT_EQ(finish_sound_of(t), (std::vector<std::string>{"beep MB_ICONASTERISK"}));
}

TEST_F(OptionsDialog, HelpOpensTheOptionsTopic) {
    // The dialog is still open after help, so 106 has to close it before 111 ends the program.
    const auto t = run("press 114\npress 107\npress 106\npress 111\n");
    EXPECT_TRUE(contains(t, "help HELP_KEY \"options\""));
}

} // namespace
