#include "platform/single_instance.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char LOCK_NAME[] = "korvalin.lock";

// Only this user's own directory that no one else may write into: no other
// user can put a lock file there, or take this one away.
bool private_directory(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// $XDG_RUNTIME_DIR, which is made for this, when it is the user's own and
// private; else the directory korvalin-UID of the user's alone (0700) in the
// temporary directory, made when missing. Whatever else stands under that
// name, another user's directory or a link, is refused. -1 when there is
// no such directory.
int open_lock_directory() {
    if (const char* runtime = getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        struct stat st;
        if (stat(runtime, &st) == 0 && private_directory(st))
            return open(runtime, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    const char* temp = getenv("TMPDIR");
    const std::string dir = std::string(temp && temp[0] == '/' ? temp : "/tmp") + "/korvalin-" +
                            std::to_string(geteuid());
    mkdir(dir.c_str(), 0700);
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !private_directory(st) || (st.st_mode & 077) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

HINSTANCE claim_single_instance() {
    const int dir = open_lock_directory();
    if (dir < 0)
        return nullptr; // without a lock file the program still runs
    // The descriptor stays open for the life of the process; the kernel drops
    // the lock when the process ends, however it ends.
    const int fd =
        openat(dir, LOCK_NAME, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    close(dir);
    if (fd < 0)
        return nullptr;
    // Only a lock file of this user's own counts: another user holding a lock
    // on a file of theirs must not keep this user's program from starting.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return nullptr;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return nullptr;
    close(fd);
    return reinterpret_cast<HINSTANCE>(uintptr_t{1});
}
