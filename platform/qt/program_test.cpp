/*
 * Starts the program as a child process and checks its exit status and what it writes, mostly
 * without a usable display. run_program forks, sends the child's output to two files, waits, and
 * returns the result as an Ended. The next run in the same test folder overwrites those files, so
 * runs must follow one another. The second-copy test forks by itself, because its child has to
 * meet the claim this process holds; the sound test captures this process's own standard error.
 */
#include "platform/qt/test_support.h"
#include "platform/single_instance.h"

#include <QApplication>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// What the calls write to standard error.
template <class F> std::string standard_error_of(F calls) {
    // Descriptor 2 itself is redirected, so text written past stdio is caught too. This flush
    // keeps earlier text out of the file; the one after the calls gets theirs in before the
    // descriptor is restored.
    fflush(stderr);
    const std::string path = test_folder() + "/stderr.txt";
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
        // The rest of the environment stays, so the child looks for the claim where this process
        // made it. A copy that went on to open a display would complain and end with 1, so status
        // 0 and an empty file show that it stopped before that.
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
        // Reached only when execl fails. _exit skips the exit handlers and unflushed stdio buffers
        // that fork copied from the test process.
        _exit(127);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st;
    ASSERT_EQ(stat((test_folder() + "/second.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0) << "the second copy said something";
    EXPECT_NE(stat((config + "/quillent.ini").c_str(), &st), 0) << "the second copy wrote settings";
}

struct Ended {
    int status = -1;
    std::string out;
    std::string err;
};

std::string contents_of(const std::string& path) {
    std::string text;
    if (FILE* in = fopen(path.c_str(), "r")) {
        for (int c; (c = fgetc(in)) != EOF;)
            text += static_cast<char>(c);
        fclose(in);
    }
    return text;
}

// Runs the program with these arguments and nothing in its environment but
// the given variables and a runtime folder of its own (for its lock).
Ended run_program(const std::vector<std::string>& arguments,
                  const std::vector<std::string>& variables) {
    const std::string folder = test_folder() + "/program";
    mkdir(folder.c_str(), 0700);
    std::vector<std::string> environment;
    for (const std::string& variable : variables)
        if (!variable.empty())
            environment.push_back(variable);
    environment.push_back("XDG_RUNTIME_DIR=" + folder);
    std::vector<char*> argv{const_cast<char*>(KORVALIN_EXE)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // envp points into the strings of environment, which must not grow from here on: a
    // reallocation would move them.
    std::vector<char*> envp;
    for (const std::string& variable : environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    // Paths and arrays are ready before the fork, so the child allocates nothing and makes only
    // system calls until execve.
    const std::string out = folder + "/out.txt", err = folder + "/err.txt";
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_RDONLY);
        const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        execve(KORVALIN_EXE, argv.data(), envp.data());
        _exit(127);
    }
    Ended ended;
    int status = 0;
    // A program that opened a window instead would wait for its user.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        usleep(10000);
    }
    // A child killed by a signal gets 128 plus its number: one stopped at the deadline gives 128 +
    // 9 = 137, which no test here expects.
    ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ended.out = contents_of(out);
    ended.err = contents_of(err);
    return ended;
}

// True when the first newline is also the last character: "a\n" has it at 1, which is 2 - 1, while
// "a\nb\n" has it at 1, not 3. Empty text is ruled out first, because its size minus one wraps
// round to npos, which is also what find returns there.
bool one_line(const std::string& text) {
    return !text.empty() && text.find('\n') == text.size() - 1;
}

// A display number no X server listens on.
std::string unused_display() {
    // An X server keeps the socket of display n at this path, so the first n without one is taken;
    // if X4711 exists, the result is ":4712".
    for (int n = 4711;; ++n)
        if (access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) != 0)
            return ":" + std::to_string(n);
}

TEST(QtProgram, WithoutADisplayItSaysSoInOneLineAndEndsWithOne) {
    const std::string display = unused_display();
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> variables;
        std::string named; // what the line names besides the terminal tool
    };
    const Case cases[] = {
        {{}, {}, "DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset"},
        {{}, {"DISPLAY="}, "DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset"},
        // A toolkit option's value is the toolkit's, even when it reads as ours.
        {{"-qwindowtitle", "--help"}, {}, "are unset"},
        {{}, {"DISPLAY=" + display}, "cannot open display \"" + display + "\""},
        {{"-display", display}, {}, "cannot open display \"" + display + "\""},
        {{"--display", display, "-session", "s1"}, {"HOME=/"}, "\"" + display + "\""},
        {{"-platform", "xcb"}, {"DISPLAY=" + display}, "\"" + display + "\""},
    };
    for (const Case& c : cases) {
        const Ended ended = run_program(c.arguments, c.variables);
        const std::string what =
            ::testing::PrintToString(c.arguments) + " " + ::testing::PrintToString(c.variables);
        EXPECT_EQ(ended.status, 1) << what << ": " << ended.err;
        EXPECT_TRUE(one_line(ended.err)) << what << ": " << ended.err;
        // A search with rfind from position 0 can match only at the start, so this checks a
        // prefix.
        EXPECT_EQ(ended.err.rfind("korvalin: ", 0), 0u) << what << ": " << ended.err;
        EXPECT_NE(ended.err.find(c.named), std::string::npos) << what << ": " << ended.err;
        EXPECT_NE(ended.err.find("korvalin-cli"), std::string::npos) << what << ": " << ended.err;
        // Qt's own message about a platform plugin that fails to start speaks of reinstalling; the
        // program has to end with its own line before Qt prints that.
        EXPECT_EQ(ended.err.find("Reinstalling"), std::string::npos) << what;
        EXPECT_EQ(ended.out, "") << what;
    }
}

TEST(QtProgram, HelpAndVersionNeedNoDisplay) {
    const Ended help = run_program({"--help"}, {});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: korvalin [--help | --version]", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("korvalin-cli"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
    // The toolkit option in front must be passed over, and the version given without trying the
    // display, which would fail.
    const Ended version = run_program({"-reverse", "--version"}, {"DISPLAY=" + unused_display()});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "korvalin 5.4\n");
    EXPECT_EQ(version.err, "");
}

TEST(QtProgram, AnyOtherArgumentGetsALineOfUsageAndTwo) {
    const std::string display = unused_display();
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"/home"}, {"-h"}, {"--"}, {"-platform", "offscreen", "extra"}}) {
        const std::string what = ::testing::PrintToString(arguments);
        // Both environments lack a usable display, which alone would end with 1. Status 2 in both
        // shows that the arguments are checked first; the empty string stands for no variable, as
        // run_program drops it.
        for (const std::string& environment : {std::string(), "DISPLAY=" + display}) {
            const Ended ended = run_program(arguments, {environment});
            EXPECT_EQ(ended.status, 2) << what << ": " << ended.err;
            EXPECT_TRUE(one_line(ended.err)) << what << ": " << ended.err;
            EXPECT_EQ(ended.err.rfind("korvalin: unknown argument \"", 0), 0u) << ended.err;
            EXPECT_NE(ended.err.find("usage: korvalin"), std::string::npos) << ended.err;
            EXPECT_EQ(ended.out, "") << what;
        }
    }
    // The argument is shown as the program shows a name: no control byte reaches the terminal.
    const Ended ended = run_program({"\x1b]0;x\a"}, {});
    // Control bytes appear as a backslash and three octal digits: 0x1b is 033 and the bell is 007,
    // while the printable "]0;x" between them stays as it is.
    EXPECT_NE(ended.err.find("\"\\033]0;x\\007\""), std::string::npos) << ended.err;
}

} // namespace
