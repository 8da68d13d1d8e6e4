#include "platform/regular_file.h"

#include "platform/display_path.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

namespace {

// The text of the link at path, as lstat saw it in *seen; false, with errno,
// when it cannot be read or was replaced in between.
bool read_link(const std::string& path, const struct stat& seen, std::string* to) {
    to->assign(static_cast<size_t>(seen.st_size) + 1, '\0');
    const ssize_t length = readlink(path.c_str(), to->data(), to->size());
    if (length < 0)
        return false;
    struct stat after;
    if (static_cast<size_t>(length) >= to->size() || lstat(path.c_str(), &after) != 0 ||
        after.st_dev != seen.st_dev || after.st_ino != seen.st_ino) {
        errno = EAGAIN;
        return false;
    }
    to->resize(static_cast<size_t>(length));
    return true;
}

// Puts the components of text, "/"-separated, before those in pending.
void push_components(std::string_view text, std::vector<std::string>* pending) {
    size_t end = text.size();
    while (end > 0) {
        const size_t slash = text.rfind('/', end - 1);
        const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
        if (end > start)
            pending->emplace_back(text.substr(start, end - start));
        if (slash == std::string_view::npos)
            break;
        end = slash;
    }
}

} // namespace

ChosenPath resolve_chosen_path(const std::string& path) {
    // As many links as the system itself follows in one path.
    constexpr int MAX_LINKS = 40;
    ChosenPath chosen;
    // The path is taken a component at a time; pending holds the ones still
    // to take, the next one last.
    std::vector<std::string> pending;
    push_components(path, &pending);
    std::string done = !path.empty() && path[0] == '/' ? "/" : "";
    int links = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        const std::string here = done + name;
        struct stat seen;
        if (lstat(here.c_str(), &seen) != 0) {
            // A missing file is made; a missing folder fails when it is opened.
            if (errno != ENOENT)
                chosen.error = errno;
            for (done = here; !pending.empty(); pending.pop_back())
                done += "/" + pending.back();
            break;
        }
        if (!S_ISLNK(seen.st_mode)) {
            done = pending.empty() ? here : here + "/";
            continue;
        }
        // The file's own link must be the user's; a link to a folder on the
        // way may also be the system's.
        const bool trusted = seen.st_uid == geteuid() || (!pending.empty() && seen.st_uid == 0);
        if (!trusted) {
            chosen.refused_link = here;
            return chosen;
        }
        std::string to;
        if (++links > MAX_LINKS || !read_link(here, seen, &to)) {
            chosen.error = links > MAX_LINKS ? ELOOP : errno;
            return chosen;
        }
        if (!to.empty() && to[0] == '/')
            done.assign(1, '/');
        push_components(to, &pending);
    }
    chosen.target = done;
    return chosen;
}

std::string refused_link_text(const std::string& link) {
    return "the symbolic link\n" + display_path(link) +
           "\nbelongs to another user and is not followed.";
}
