#include "platform/regular_file.h"

#include "platform/display_path.h"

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
    struct stat st;
    // Looked at first, so that a FIFO without a reader is refused as what it
    // is rather than failing to open with "No such device or address".
    const int looked = (flags & O_NOFOLLOW) ? lstat(path, &st) : stat(path, &st);
    if (looked == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return refused(st, found);
    const int fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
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

ChosenPath resolve_chosen_path(const std::string& path) {
    // As many links as the system itself follows in one path.
    constexpr int MAX_LINKS = 40;
    ChosenPath chosen;
    chosen.target = path;
    for (int links = 0;; ++links) {
        struct stat before;
        if (lstat(chosen.target.c_str(), &before) != 0) {
            if (errno != ENOENT)
                chosen.error = errno;
            return chosen;
        }
        if (!S_ISLNK(before.st_mode))
            return chosen;
        if (before.st_uid != geteuid()) {
            chosen.refused_link = chosen.target;
            return chosen;
        }
        if (links == MAX_LINKS) {
            chosen.error = ELOOP;
            return chosen;
        }
        std::string to(static_cast<size_t>(before.st_size) + 1, '\0');
        const ssize_t length = readlink(chosen.target.c_str(), to.data(), to.size());
        // The link read must be the one looked at: one replaced in between is
        // looked at again.
        struct stat after;
        if (length < 0) {
            chosen.error = errno;
            return chosen;
        }
        if (static_cast<size_t>(length) >= to.size() || lstat(chosen.target.c_str(), &after) != 0 ||
            after.st_dev != before.st_dev || after.st_ino != before.st_ino)
            continue;
        to.resize(static_cast<size_t>(length));
        if (to.empty() || to[0] != '/') {
            const size_t slash = chosen.target.rfind('/');
            to = (slash == std::string::npos ? std::string() : chosen.target.substr(0, slash + 1)) +
                 to;
        }
        chosen.target = to;
    }
}

std::string refused_link_text(const std::string& link) {
    return "the symbolic link\n" + display_path(link) +
           "\nbelongs to another user and is not followed.";
}
