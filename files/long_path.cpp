/*
 * Tries a plain lstat first and only on ENAMETOOLONG walks down the path in pieces shorter than
 * PATH_MAX, each opened relative to the directory before it.
 */
#include "files/long_path.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

int lstat_any_length(const char* path, struct stat* st) {
    if (lstat(path, st) == 0)
        return 0;
    if (errno != ENAMETOOLONG)
        return -1;
    int dir_fd = AT_FDCWD;
    std::string_view rest = path;
    while (rest.size() >= PATH_MAX) {
        // The slash found stands at index PATH_MAX - 1 at most, so head has at most PATH_MAX - 1
        // bytes and fits together with its NUL.
        const size_t cut = rest.rfind('/', PATH_MAX - 1);
        if (cut == std::string_view::npos) {
            errno = ENAMETOOLONG;
            break;
        }
        const std::string head = cut == 0 ? std::string("/") : std::string(rest.substr(0, cut));
        const int fd = openat(dir_fd, head.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dir_fd != AT_FDCWD)
            close(dir_fd);
        if (fd < 0)
            return -1;
        dir_fd = fd;
        // The rest is a view: moving past the piece copies nothing.
        rest.remove_prefix(cut + 1);
    }
    const int result = rest.size() < PATH_MAX
                           ? fstatat(dir_fd, std::string(rest).c_str(), st, AT_SYMLINK_NOFOLLOW)
                           : -1;
    // close may change errno, so the error of the look is carried across it.
    const int saved = errno;
    if (dir_fd != AT_FDCWD)
        close(dir_fd);
    errno = saved;
    return result;
}
