// One running copy per user, seen from outside: korvalin-drive processes
// sharing the test's lock directory.
#include "tests/drive_harness.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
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

// Without a runtime directory of the user's own, the lock lives beside the
// settings, where only the user writes, and still keeps a second copy out.
TEST_F(SingleInstance, WithoutAPrivateRuntimeDirectoryTheLockIsInTheSettingsDirectory) {
    const std::string shared = root + "/shared";
    mkdir(shared.c_str(), 0700);
    chmod(shared.c_str(), 01777);
    for (const std::string& runtime : {std::string(), shared}) {
        drive::DriveOptions options;
        options.env = {{"XDG_RUNTIME_DIR", runtime}};
        drive::Child first = start_stuck_copy(options);
        struct stat st;
        EXPECT_EQ(stat((config_dir + "/korvalin.lock").c_str(), &st), 0)
            << "runtime directory \"" << runtime << "\"";
        EXPECT_TRUE(empty_directory(shared));
        EXPECT_TRUE(empty_directory(temp_dir));
        const drive::Exit second = drive("press 111\n", options);
        EXPECT_EQ(second.status, 0) << second.err;
        EXPECT_EQ(second.out, "") << "runtime directory \"" << runtime << "\"";
        end_stuck_copy(first);
    }
}

// Another user's file where the lock would be, locked by them, does not keep
// the user's program from starting: where the lock was looked for before
// (the temporary directory, without a runtime directory) and where it is now.
TEST_F(SingleInstance, AnotherUsersLockFileDoesNotStopTheProgram) {
    if (!drive::running_as_root())
        GTEST_SKIP() << "only root can make a file of another user, and run as that user";
    drive::DriveOptions options;
    options.user = drive::as_plain_user(root);
    const std::string user = std::to_string(options.user);
    const struct {
        const char* what;
        std::string runtime;
        std::string lock;
    } cases[] = {
        {"in the temporary directory", "", temp_dir + "/korvalin-" + user + ".lock"},
        {"in the runtime directory", runtime_dir, runtime_dir + "/korvalin.lock"},
    };
    for (const auto& c : cases) {
        const int fd = open(c.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(fd, 0) << strerror(errno);
        fchmod(fd, 0666);
        ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        options.env = {{"XDG_RUNTIME_DIR", c.runtime}};
        expect_a_copy_runs(options, c.what);
        close(fd);
        unlink(c.lock.c_str());
    }
}

} // namespace
