/*
 * Checks that beeps are quick and silent, and that a second copy of the program exits cleanly
 * without output or settings. Both tests send output to a file in the test folder and then inspect
 * that file. The second needs this process to hold the single-instance claim while the child runs.
 */
#include "platform/qt/test_support.h"
#include "platform/single_instance.h"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the calls write to standard error.
template <class F> std::string standard_error_of(F calls) {
    fflush(stderr);
    const std::string path = test_folder() + "/stderr.txt";
    // Redirecting the descriptor itself also catches libraries that bypass stdio; the duplicate
    // allows the original to be restored.
    const int saved = dup(2);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, 2);
    close(file);
    calls();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    FILE* in = fopen(path.c_str(), "r");
    std::string text;
    // An int keeps EOF distinct from a 0xFF byte.
    for (int c; (c = fgetc(in)) != EOF;)
        text += static_cast<char>(c);
    fclose(in);
    return text;
}

TEST(QtSounds, EveryBeepReturnsAtOnceAndQuietly) {
    const auto start = std::chrono::steady_clock::now();
    const std::string said = standard_error_of([] {
        for (int i = 0; i < 3; ++i)
            MessageBeep(0xFFFFFFFF);
        // In QtBackend::beep only this type tries an event sound first; the others go straight to
        // QApplication::beep.
        MessageBeep(MB_ICONASTERISK);
        MessageBeep(MB_ICONASTERISK);
        MessageBeep(MB_ICONEXCLAMATION);
    });
    EXPECT_EQ(said, "");
    // Asynchronous: not the length of a sound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(QtProgram, SecondCopyEndsAtOnceWithoutADisplay) {
    ASSERT_EQ(claim_single_instance(), nullptr); // this process is the first copy
    const std::string config = getenv("XDG_CONFIG_HOME");
    const pid_t child = fork();
    if (child == 0) {
        // With no display to connect to, a copy that started Qt's GUI before checking the claim
        // would fail instead of exiting with 0.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        const int null = open("/dev/null", O_WRONLY);
        const int out =
            open((test_folder() + "/second.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null, 0);
        dup2(out, 1);
        dup2(out, 2);
        execl(KORVALIN_EXE, KORVALIN_EXE, static_cast<char*>(nullptr));
        // Reached only if execl fails; _exit skips the exit handlers inherited from the test
        // process, and 127 fails the status check.
        _exit(127);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st;
    ASSERT_EQ(stat((test_folder() + "/second.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0) << "the second copy said something";
    // A non-zero result from stat means that the settings file is absent.
    EXPECT_NE(stat((config + "/quillent.ini").c_str(), &st), 0) << "the second copy wrote settings";
}

} // namespace
