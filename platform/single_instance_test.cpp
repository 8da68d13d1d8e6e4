// One running copy per user, seen from outside: korvalin-drive processes
// sharing the test's lock directory.
#include "tests/drive_harness.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class SingleInstance : public drive::DriveTest {
  protected:
    // Starts a copy that stays in its main window: its script is long, and
    // once its transcript has filled the pipe that nobody reads, it waits to
    // write. Returns when the first bytes of the transcript have come, so the
    // copy holds the instance lock.
    drive::Child start_stuck_copy(const drive::DriveOptions& options = {}) {
        std::string script;
        for (int i = 0; i < 10000; ++i)
            script += "check 102 0\ncheck 102 1\n";
        script += "press 111\n";
        drive::Child child = start_drive(script, options);
        pollfd out{child.out_fd, POLLIN, 0};
        char byte;
        if (poll(&out, 1, 30000) != 1 || read(child.out_fd, &byte, 1) != 1)
            ADD_FAILURE() << "the first copy never showed its window";
        return child;
    }

    void end_stuck_copy(drive::Child& child) {
        kill(child.pid, SIGKILL);
        EXPECT_EQ(wait_drive(child).status, 128 + SIGKILL);
    }

    static bool empty_directory(const std::string& path) {
        DIR* d = opendir(path.c_str());
        if (!d)
            return false;
        bool empty = true;
        while (const dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                empty = false;
        closedir(d);
        return empty;
    }

    // A copy that runs through: it shows its window and saves its settings.
    void expect_a_copy_runs(const drive::DriveOptions& options, const char* what) {
        const drive::Exit e = drive("press 111\n", options);
        EXPECT_EQ(e.status, 0) << what << "\n" << e.err;
        EXPECT_NE(e.out.find("end DIALOG_1 1"), std::string::npos) << what << "\n" << e.out;
    }
};

TEST_F(SingleInstance, SecondCopyExitsAtOnceAndTouchesNothing) {
    drive::Child first = start_stuck_copy();

    const std::string second_config = root + "/second-config";
    mkdir(second_config.c_str(), 0700);
    drive::DriveOptions options;
    options.env = {{"XDG_CONFIG_HOME", second_config}};
    // The script would close the window and save the settings, were it run.
    const drive::Exit second = drive("press 111\n", options);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "");
    EXPECT_TRUE(empty_directory(second_config));

    end_stuck_copy(first);
}

TEST_F(SingleInstance, LockOfAKilledCopyDoesNotBlock) {
    drive::Child first = start_stuck_copy();
    end_stuck_copy(first);
    EXPECT_FALSE(empty_directory(runtime_dir)); // its lock file is still there

    const std::string next_config = root + "/next-config";
    mkdir(next_config.c_str(), 0700);
    drive::DriveOptions options;
    options.env = {{"XDG_CONFIG_HOME", next_config}};
    expect_a_copy_runs(options, "after a killed copy");
    EXPECT_NE(drive::read_file(next_config + "/quillent.ini").find("[korvalin]"),
              std::string::npos);
}

// Without a runtime directory of the user's own, the lock lives in a directory
// of the user's alone in the temporary directory, never beside the settings,
// and still keeps a second copy out; a killed copy's lock there does not.
TEST_F(SingleInstance, WithoutAPrivateRuntimeDirectoryTheLockIsInAPrivateTemporaryDirectory) {
    const std::string shared = root + "/shared";
    mkdir(shared.c_str(), 0700);
    chmod(shared.c_str(), 01777);
    const std::string lock_dir = temp_dir + "/korvalin-" + std::to_string(geteuid());
    for (const std::string& runtime : {std::string(), shared}) {
        SCOPED_TRACE("runtime directory \"" + runtime + "\"");
        drive::DriveOptions options;
        options.env = {{"XDG_RUNTIME_DIR", runtime}};
        drive::Child first = start_stuck_copy(options);
        struct stat st;
        ASSERT_EQ(lstat(lock_dir.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(lstat((lock_dir + "/korvalin.lock").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_NE(lstat((config_dir + "/korvalin.lock").c_str(), &st), 0);
        EXPECT_TRUE(empty_directory(shared));
        const drive::Exit second = drive("press 111\n", options);
        EXPECT_EQ(second.status, 0) << second.err;
        EXPECT_EQ(second.out, "");
        end_stuck_copy(first);
        expect_a_copy_runs(options, "after a killed copy");
    }
}

// What another user has put where the lock would be is never obeyed: their
// lock file, locked by them, in the runtime directory or in the lock's
// directory; their directory, open to all, in its place; a link in its place
// to a directory of theirs or of the user's own. The program starts, and a
// file of the user's own is not made through any of them.
TEST_F(SingleInstance, WhatAnotherUserPutInTheLocksPlaceIsNeverObeyed) {
    if (!drive::running_as_root())
        GTEST_SKIP() << "only root can make a file of another user";
    constexpr uid_t OTHER = 65534;
    // A temporary directory anyone may write into, without the sticky bit.
    const std::string shared = root + "/shared";
    mkdir(shared.c_str(), 0777);
    chmod(shared.c_str(), 0777);
    const std::string lock_dir = shared + "/korvalin-" + std::to_string(geteuid());
    const std::string theirs = shared + "/theirs";
    const struct {
        const char* what;
        std::string runtime;
        std::function<std::string()> plant; // returns the file they lock
    } cases[] = {
        {"their lock file in the runtime directory", runtime_dir,
         [&] { return runtime_dir + "/korvalin.lock"; }},
        {"their lock file in the user's directory", "",
         [&] {
             mkdir(lock_dir.c_str(), 0700);
             return lock_dir + "/korvalin.lock";
         }},
        {"their directory in its place", "",
         [&] {
             mkdir(lock_dir.c_str(), 0777);
             chmod(lock_dir.c_str(), 0777);
             lchown(lock_dir.c_str(), OTHER, OTHER);
             return lock_dir + "/korvalin.lock";
         }},
        {"a link to their directory in its place", "",
         [&] {
             mkdir(theirs.c_str(), 0700);
             lchown(theirs.c_str(), OTHER, OTHER);
             symlink(theirs.c_str(), lock_dir.c_str());
             return theirs + "/korvalin.lock";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string lock = c.plant();
        const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(fd, 0) << strerror(errno);
        fchown(fd, OTHER, OTHER);
        ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        drive::DriveOptions options;
        options.env = {{"XDG_RUNTIME_DIR", c.runtime}, {"TMPDIR", shared}};
        expect_a_copy_runs(options, c.what);
        struct stat st;
        ASSERT_EQ(lstat(lock.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, OTHER);
        close(fd);
        unlink(lock.c_str());
        unlink(lock_dir.c_str());
        rmdir(lock_dir.c_str());
        rmdir(theirs.c_str());
    }
    // A link to a directory of the user's own is not followed either: no
    // lock file is made there.
    const std::string own = root + "/own";
    mkdir(own.c_str(), 0700);
    symlink(own.c_str(), lock_dir.c_str());
    drive::DriveOptions options;
    options.env = {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", shared}};
    expect_a_copy_runs(options, "a link to the user's own directory");
    EXPECT_TRUE(empty_directory(own));
}

} // namespace
