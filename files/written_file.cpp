#include "files/written_file.h"

#include "files/regular_file.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

void (*written_file_reached_hook)() = nullptr;

WrittenPlace::WrittenPlace(WrittenPlace&& other) noexcept
    : folder(std::exchange(other.folder, -1)), name(std::move(other.name)),
      folder_path(std::move(other.folder_path)), path(std::move(other.path)),
      refused_link(std::move(other.refused_link)), error(other.error), written(other.written) {}

WrittenPlace& WrittenPlace::operator=(WrittenPlace&& other) noexcept {
    if (this != &other) {
        if (folder >= 0)
            close(folder);
        folder = std::exchange(other.folder, -1);
        name = std::move(other.name);
        folder_path = std::move(other.folder_path);
        path = std::move(other.path);
        refused_link = std::move(other.refused_link);
        error = other.error;
        written = other.written;
    }
    return *this;
}

WrittenPlace::~WrittenPlace() {
    if (folder >= 0)
        close(folder);
}

namespace {

// As many links as the system itself follows in one path.
constexpr int MAX_LINKS = 40;

// Puts the components of text, "/"-separated, before those in pending (the
// next one last); empty ones and "." are passed over.
void push_components(std::string_view text, std::vector<std::string>* pending) {
    size_t end = text.size();
    while (end > 0) {
        const size_t slash = text.rfind('/', end - 1);
        const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
        const std::string_view name = text.substr(start, end - start);
        if (!name.empty() && name != ".")
            pending->emplace_back(name);
        if (slash == std::string_view::npos)
            break;
        end = slash;
    }
}

int open_folder(const char* path) {
    return open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Where the walk down a path stands: the folder reached and its path.
struct Walk {
    int folder = -1;
    std::string path;
    // Goes on from "/", as an absolute link's target does.
    bool restart_at_root() {
        const int root = open_folder("/");
        if (root < 0)
            return false;
        close(folder);
        folder = root;
        path = "/";
        return true;
    }
};

// The target of the link open (O_PATH) at fd. The link read is the one looked
// at, whatever has taken its name since.
bool read_link(int fd, std::string* to) {
    to->assign(PATH_MAX + 1, '\0');
    const ssize_t length = readlinkat(fd, "", to->data(), to->size());
    if (length < 0)
        return false;
    if (static_cast<size_t>(length) >= to->size()) {
        errno = ENAMETOOLONG;
        return false;
    }
    to->resize(static_cast<size_t>(length));
    return true;
}

// Opens name in the folder without following a link, making it as a folder
// first when it is missing and make_folder says so.
int open_component(int folder, const std::string& name, bool make_folder) {
    const int fd = openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT || !make_folder)
        return fd;
    if (mkdirat(folder, name.c_str(), 0700) != 0 && errno != EEXIST)
        return -1;
    return openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

// The way down a chosen path, a component at a time: pending holds the
// components still to take, the next one last.
struct Reaching {
    LinkRule rule = LinkRule::owned;
    bool make_folders = false;
    Walk walk;
    std::vector<std::string> pending;
    int links = 0;
    // A path that names a folder ("/", "a/..") leaves "." as the file's name,
    // which the look at it then finds to be a folder.
    std::string name = ".";
    WrittenPlace place;

    enum class Step { on, reached, stopped };

    // Stops the way at a failure, the folder reached given up.
    Step fail(int error, const std::string& rest) {
        if (walk.folder >= 0)
            close(walk.folder);
        walk.folder = -1;
        place.error = error;
        place.path = rest;
        return Step::stopped;
    }
    // The path from the component that failed to the end.
    std::string rest_from_here() const {
        std::string rest = walk.path + name;
        for (auto next = pending.rbegin(); next != pending.rend(); ++next)
            rest += "/" + *next;
        return rest;
    }
    // The link open at fd, met on the way: followed by reading that very link
    // when it is to be trusted (the file's own link must be the user's; a link
    // to a folder on the way may also be the system's), else refused.
    Step through_link(int fd, const struct stat& seen, bool last) {
        const bool trusted =
            rule == LinkRule::any || seen.st_uid == geteuid() || (!last && seen.st_uid == 0);
        std::string to;
        const bool read = trusted && ++links <= MAX_LINKS && read_link(fd, &to);
        const int error = links > MAX_LINKS ? ELOOP : errno;
        close(fd);
        if (!trusted) {
            place.refused_link = walk.path + name;
            close(walk.folder);
            walk.folder = -1;
            return Step::stopped;
        }
        if (!read || (!to.empty() && to[0] == '/' && !walk.restart_at_root()))
            return fail(read ? errno : error, walk.path + name);
        push_components(to, &pending);
        name = ".";
        return Step::on;
    }
    // Takes the next component: a folder to go into, a link to follow, or
    // the file itself (or where it is to be made).
    Step take_next() {
        name = std::move(pending.back());
        pending.pop_back();
        const bool last = pending.empty();
        const int fd = open_component(walk.folder, name, make_folders && !last);
        struct stat seen;
        if (fd < 0 || fstat(fd, &seen) != 0) {
            const int error = errno;
            if (fd >= 0)
                close(fd);
            // A missing file is the one to make.
            if (error == ENOENT && last)
                return Step::reached;
            return fail(error, rest_from_here());
        }
        if (S_ISLNK(seen.st_mode))
            return through_link(fd, seen, last);
        if (last) {
            close(fd);
            return Step::reached;
        }
        if (!S_ISDIR(seen.st_mode)) {
            close(fd);
            return fail(ENOTDIR, walk.path + name);
        }
        close(walk.folder);
        walk.folder = fd;
        walk.path += name + "/";
        return Step::on;
    }
};

} // namespace

WrittenPlace reach_written_file(const std::string& path, LinkRule rule, bool make_folders) {
    Reaching way;
    way.rule = rule;
    way.make_folders = make_folders;
    if (path.empty()) {
        way.fail(ENOENT, path);
        return std::move(way.place);
    }
    push_components(path, &way.pending);
    way.walk.path = path[0] == '/' ? "/" : "";
    way.walk.folder = open_folder(path[0] == '/' ? "/" : ".");
    if (way.walk.folder < 0) {
        way.fail(errno, path);
        return std::move(way.place);
    }
    Reaching::Step step = Reaching::Step::on;
    while (step == Reaching::Step::on && !way.pending.empty())
        step = way.take_next();
    if (step == Reaching::Step::stopped)
        return std::move(way.place);
    WrittenPlace& place = way.place;
    place.folder = way.walk.folder;
    place.name = way.name;
    place.folder_path = way.walk.path;
    place.path = way.name == "." ? way.walk.path : way.walk.path + way.name;
    if (written_file_reached_hook)
        written_file_reached_hook();
    return std::move(way.place);
}

bool written_file_status(const WrittenPlace& place, struct stat* status) {
    if (place.folder < 0) {
        errno = place.error ? place.error : EBADF;
        return false;
    }
    return fstatat(place.folder, place.name.c_str(), status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool written_file_exists(const WrittenPlace& place) {
    struct stat status;
    if (written_file_status(place, &status))
        return true;
    // Only an answer that nothing is there counts as absent.
    return errno != ENOENT && errno != ENOTDIR;
}

bool other_than_file_at(const WrittenPlace& place, mode_t* mode) {
    struct stat status;
    if (!written_file_status(place, &status) || S_ISREG(status.st_mode))
        return false;
    *mode = status.st_mode;
    return true;
}

const char* file_type_words(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

int open_in_place(WrittenPlace* place, mode_t mode, mode_t* found) {
    if (place->folder < 0) {
        errno = place->error ? place->error : EBADF;
        return -1;
    }
    const int fd = open_regular_file_at(place->folder, place->name.c_str(),
                                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, mode, found);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0)
        place->written = {st.st_dev, st.st_ino};
    return fd;
}

bool remove_written_file(const WrittenPlace& place) {
    struct stat st;
    if (!written_file_status(place, &st))
        return false;
    if (place.written.inode == 0 || st.st_dev != place.written.device ||
        st.st_ino != place.written.inode) {
        errno = 0;
        return false;
    }
    return unlinkat(place.folder, place.name.c_str(), 0) == 0;
}

bool begin_replacement(const WrittenPlace& place, std::string_view suffix, bool in_place_allowed,
                       Replacement* file) {
    if (place.folder < 0) {
        errno = place.error ? place.error : EBADF;
        return false;
    }
    const int folder = place.folder;
    const char* name = place.name.c_str();
    file->had_earlier = written_file_status(place, &file->earlier);
    if (!file->had_earlier && errno != ENOENT)
        return false;
    if (file->had_earlier && !S_ISREG(file->earlier.st_mode)) {
        file->not_a_file = true;
        errno = 0;
        return false;
    }
    // A file its user made read-only stays as it is, though replacing it
    // needs only the folder's permission.
    if (file->had_earlier && faccessat(folder, name, W_OK, AT_EACCESS) != 0)
        return false;
    file->temporary = "." + place.name;
    file->temporary.append(suffix);
    // The leftover of a killed write is the user's own file, or a link of
    // theirs, which unlinkat takes away without following it. Anything else
    // there is not the program's to remove.
    struct stat left;
    if (fstatat(folder, file->temporary.c_str(), &left, AT_SYMLINK_NOFOLLOW) == 0) {
        if (left.st_uid != geteuid() || !(S_ISREG(left.st_mode) || S_ISLNK(left.st_mode))) {
            errno = EEXIST;
            return false;
        }
        if (unlinkat(folder, file->temporary.c_str(), 0) != 0 && errno != ENOENT)
            return false;
    }
    // Not readable by others while it is written; it takes its final mode
    // when it is complete.
    file->fd = openat(folder, file->temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file->fd >= 0)
        return true;
    if (!in_place_allowed || (errno != EACCES && errno != EPERM && errno != EROFS))
        return false;
    file->temporary.clear();
    mode_t found = 0;
    file->fd = open_regular_file_at(folder, name, O_WRONLY | O_CREAT | O_NOFOLLOW, 0666, &found);
    if (file->fd == NOT_A_REGULAR_FILE) {
        file->fd = -1;
        file->not_a_file = true;
        file->earlier.st_mode = found;
        errno = 0;
        return false;
    }
    if (file->fd < 0)
        return false;
    if (ftruncate(file->fd, 0) != 0) {
        const int error = errno;
        close(file->fd);
        file->fd = -1;
        errno = error;
        return false;
    }
    return true;
}

bool finish_replacement(const WrittenPlace& place, Replacement* file) {
    const int fd = std::exchange(file->fd, -1);
    if (file->temporary.empty()) {
        return close(fd) == 0;
    }
    mode_t mode;
    if (file->had_earlier) {
        mode = file->earlier.st_mode & 07777;
        if (file->earlier.st_uid != geteuid() || file->earlier.st_gid != getegid())
            (void)!fchown(fd, file->earlier.st_uid, file->earlier.st_gid); // root only
    } else {
        mode = umask(0);
        umask(mode);
        mode = 0666 & ~mode;
    }
    bool done = fchmod(fd, mode) == 0 && fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && done) {
        done = false;
        error = errno;
    }
    if (done &&
        renameat(place.folder, file->temporary.c_str(), place.folder, place.name.c_str()) != 0) {
        done = false;
        error = errno;
    }
    if (!done) {
        unlinkat(place.folder, file->temporary.c_str(), 0);
        errno = error;
    }
    return done;
}

void abandon_replacement(const WrittenPlace& place, Replacement* file) {
    if (file->fd >= 0)
        close(std::exchange(file->fd, -1));
    if (!file->temporary.empty())
        unlinkat(place.folder, file->temporary.c_str(), 0);
}

bool write_all(int fd, std::string_view bytes, ssize_t (*write_some)(int, const void*, size_t)) {
    if (!write_some)
        write_some = write;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write_some(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = 0;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string write_failure_text(int error) {
    return error ? strerror(error) : "the file took no more bytes.";
}
