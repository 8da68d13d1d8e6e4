#include "files/regular_file.h"

#include "text/display_path.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int refused(const struct stat& st, mode_t* found) {
    if (found)
        *found = st.st_mode;
    return NOT_A_REGULAR_FILE;
}

} // namespace

int open_regular_file(const char* path, int flags, mode_t mode, mode_t* found) {
    return open_regular_file_at(AT_FDCWD, path, flags, mode, found);
}

int open_regular_file_at(int dir, const char* name, int flags, mode_t mode, mode_t* found) {
    struct stat st;
    // Looked at first, so that a FIFO without a reader is refused as what it
    // is rather than failing to open with "No such device or address".
    const int looked = fstatat(dir, name, &st, (flags & O_NOFOLLOW) ? AT_SYMLINK_NOFOLLOW : 0);
    if (looked == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return refused(st, found);
    const int fd = openat(dir, name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return refused(st, found);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::string refused_link_text(const std::string& link) {
    return "the symbolic link\n" + display_path(link) +
           "\nbelongs to another user and is not followed.";
}
