#include "platform/single_instance.h"

#include "platform/user_directories.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char LOCK_NAME[] = "korvalin.lock";

// A directory that only this user can write into: no other user can put a
// lock file there, or take this one away.
bool private_directory(const std::string& dir) {
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// $XDG_RUNTIME_DIR, which is made for this; else the settings directory.
std::string lock_directory() {
    if (const char* runtime = getenv("XDG_RUNTIME_DIR");
        runtime && runtime[0] == '/' && private_directory(runtime))
        return runtime;
    const std::string config = config_directory();
    make_directories(config);
    return config;
}

} // namespace

HINSTANCE claim_single_instance() {
    const std::string path = lock_directory() + "/" + LOCK_NAME;
    // The descriptor stays open for the life of the process; the kernel drops
    // the lock when the process ends, however it ends.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr; // without a lock file the program still runs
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
