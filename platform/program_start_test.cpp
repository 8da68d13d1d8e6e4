// Starting a program: its arguments reach it as they are, without a shell, and
// its end is reaped.
#include "platform/platform.h"
#include "platform/program_start.h"
#include "tests/drive_harness.h"
#include "tests/stand_in.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

class ProgramStart : public drive::DriveTest {
  protected:
    void SetUp() override {
        DriveTest::SetUp();
        // The folder is made under root, so the base class has to be set up first and, in
        // TearDown, taken down last.
        stand_ins_ = std::make_unique<StandInFolder>(root);
    }
    void TearDown() override {
        stand_ins_.reset();
        DriveTest::TearDown();
    }

    void install(const std::string& name) { install_stand_in(stand_ins_->bin + "/" + name); }
    std::string await_record() { return await_file(stand_ins_->record); }

    std::unique_ptr<StandInFolder> stand_ins_;
};

// Children of this process that have ended and were not waited for.
int zombie_children() {
    int zombies = 0;
    DIR* proc = opendir("/proc");
    while (const dirent* e = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string text;
        // Entries that are not processes have no such file, and a process may end during the scan;
        // both are skipped.
        if (!std::getline(stat, text))
            continue;
        // The command name stands in parentheses and may itself hold blanks or ')', so the fields
        // are counted from the last one. In "12 (a) b) Z 7" the state is Z and the parent 7.
        const size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        long parent = 0;
        if (sscanf(text.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && state == 'Z' &&
            parent == getpid())
            ++zombies;
    }
    closedir(proc);
    return zombies;
}

TEST_F(ProgramStart, ArgumentsArriveAsTheyAreWithoutAShell) {
    install("stand-in");
    // A shell would split this text, expand it or run touch. The file "ran" would then give it
    // away, even if the record looked right.
    const std::string odd = root + "/a b;c $(touch " + root + "/ran) `touch " + root +
                            "/ran` * | > \\ \"'\n\x01\xFF.txt";
    ASSERT_EQ(start_program({"stand-in", odd, "second"}), 0);
    const std::string record = await_record();
    // Each argument is followed by a null byte, and then come the targets of standard input and
    // output.
    EXPECT_EQ(record, odd + '\0' + "second" + '\0' + "/dev/null\n/dev/null\n");
    EXPECT_NE(access((root + "/ran").c_str(), F_OK), 0) << "a shell ran the argument";
}

TEST_F(ProgramStart, FailuresToStartAreTold) {
    install("not-runnable");
    // The file is found on PATH but may not be executed, which must be told apart from a name that
    // is not found.
    chmod((stand_ins_->bin + "/not-runnable").c_str(), 0644);
    EXPECT_EQ(start_program({"no-such-program-here"}), ENOENT);
    EXPECT_EQ(start_program({"not-runnable", "x"}), EACCES);
    EXPECT_EQ(start_program({""}), ENOENT);
}

TEST_F(ProgramStart, AnEndedProgramIsReaped) {
    install("stand-in");
    ASSERT_EQ(start_program({"stand-in"}), 0);
    await_record();
    int zombies = 1;
    // The record may appear before the program has ended, and reaping happens on another thread,
    // so this polls for up to 500 times 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && (zombies = zombie_children()) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(zombies, 0);
}

TEST_F(ProgramStart, WinExecOpensNotepadAsTheDesktopViewer) {
    install(DEFAULT_TEXT_VIEWER);
    scripted::ScriptedBackend user({}, nullptr);
    UINT started = 0;
    UINT missing = 0;
    const std::string path = root + "/my report;1.txt";
    ASSERT_EQ(run_with(user,
                       [&] {
                           started = WinExec("notepad", path.c_str(), SW_SHOW);
                           missing = WinExec("no-such-viewer", path.c_str(), SW_SHOW);
                       }),
              "");
    // WinExec reports success with a value above 31; 2 is its code for a file not found.
    EXPECT_GT(started, 31u);
    EXPECT_EQ(missing, 2u);
    EXPECT_EQ(await_record(), path + '\0' + "/dev/null\n/dev/null\n");
    EXPECT_EQ(user.transcript(), (std::vector<std::string>{
                                     "exec \"xdg-open\" " + scripted::quote(path) + " -> started",
                                     "exec \"no-such-viewer\" " + scripted::quote(path) +
                                         " -> failed \"No such file or directory\"",
                                 }));
}

} // namespace
