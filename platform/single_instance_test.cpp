// One running copy per user, seen from outside: korvalin-drive processes
// sharing the test's XDG_RUNTIME_DIR.
#include "tests/drive_harness.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class SingleInstance : public drive::DriveTest {
  protected:
    // Starts a copy that stays inside its main window's init: its settings
    // file is a FIFO, and opening a FIFO to read waits for a writer. Returns
    // once that copy has opened the FIFO, so it holds the instance lock.
    drive::Child start_stuck_copy() {
        const std::string fifo = settings_file();
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0) << strerror(errno);
        drive::Child child = start_drive("press 111\n");
        // A writer can open the FIFO without waiting only once a reader has it
        // open. Closing our end again ends that read; the copy's next read of
        // the settings waits anew.
        const time_t give_up = time(nullptr) + 30;
        for (;;) {
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                close(fd);
                break;
            }
            if (errno != ENXIO || time(nullptr) > give_up) {
                ADD_FAILURE() << "the first copy never read its settings: " << strerror(errno);
                break;
            }
            usleep(1000);
        }
        return child;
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

    kill(first.pid, SIGKILL);
    EXPECT_EQ(wait_drive(first).status, 128 + SIGKILL);
    struct stat st;
    ASSERT_EQ(stat(settings_file().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(SingleInstance, LockOfAKilledCopyDoesNotBlock) {
    drive::Child first = start_stuck_copy();
    kill(first.pid, SIGKILL);
    EXPECT_EQ(wait_drive(first).status, 128 + SIGKILL);
    EXPECT_FALSE(empty_directory(runtime_dir)); // its lock file is still there

    const std::string next_config = root + "/next-config";
    mkdir(next_config.c_str(), 0700);
    drive::DriveOptions options;
    options.env = {{"XDG_CONFIG_HOME", next_config}};
    const drive::Exit next = drive("press 111\n", options);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_NE(next.out.find("end DIALOG_1 1"), std::string::npos) << next.out;
    EXPECT_NE(drive::read_file(next_config + "/quillent.ini").find("[korvalin]"),
              std::string::npos);
}

} // namespace
