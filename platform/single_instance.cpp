#include "platform/single_instance.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

HINSTANCE claim_single_instance() {
    std::string path;
    if (const char* runtime = getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        path = std::string(runtime) + "/korvalin.lock";
    } else {
        const char* tmp = getenv("TMPDIR");
        path = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/korvalin-" +
               std::to_string(getuid()) + ".lock";
    }
    // The descriptor stays open for the life of the process; the kernel drops
    // the lock when the process ends, however it ends.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr; // without a lock file the program still runs
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return nullptr;
    close(fd);
    return reinterpret_cast<HINSTANCE>(uintptr_t{1});
}
