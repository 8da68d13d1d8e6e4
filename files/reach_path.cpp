#include "files/reach_path.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

uint64_t reach_steps = 0;
uint64_t reach_opens = 0;

namespace {

// How much work a long path does between two calls of keep_going.
constexpr uint64_t STEPS_PER_CALL = 64 * 1024;

// Counts the work and asks keep_going, now and then, whether to go on.
class Steps {
  public:
    explicit Steps(bool (*keep_going)()) : keep_going_(keep_going) {}
    bool take(uint64_t count) {
        reach_steps += count;
        done_ += count;
        if (!keep_going_ || done_ < next_call_)
            return true;
        next_call_ = done_ + STEPS_PER_CALL;
        return keep_going_();
    }

  private:
    bool (*keep_going_)();
    uint64_t done_ = 0;
    uint64_t next_call_ = STEPS_PER_CALL;
};

// The names of path joined by "/", with no "/" before the first: empty names
// and "." passed over, ".." dropping the name before it. Each byte is looked
// at once on the way in and at most once when a ".." drops it. False when
// cancelled.
bool names_of(std::string_view path, std::string* names, Steps& steps) {
    names->clear();
    size_t at = 0;
    while (at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view name = path.substr(at, end - at);
        if (!steps.take(name.size() + 1))
            return false;
        if (name == "..") {
            const size_t cut = names->rfind('/');
            const size_t kept = cut == std::string::npos ? 0 : cut;
            if (!steps.take(names->size() - kept))
                return false;
            names->resize(kept);
        } else if (!name.empty() && name != ".") {
            if (!names->empty())
                names->push_back('/');
            names->append(name);
        }
        at = end + 1;
    }
    return true;
}

bool is_absent(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG ||
           error == EISDIR;
}

// Opens dir as a place to look from. O_PATH asks only for search permission,
// as resolving a path does.
int open_anchor(const char* dir) {
    ++reach_opens;
    return open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Where a path leads, taken apart: its names, whether they lie in the start
// directory, and where in the names the descent begins and the file's name
// stands.
struct PathPlace {
    std::string names;   // as names_of gives them
    bool inside = false; // in the start directory: looked up from it, not from "/"
    size_t first = 0;    // the first name below the directory the look starts from
    size_t name_at = 0;  // the file's name; the names before it are its directories

    std::string_view directory() const { return std::string_view(names).substr(0, name_at); }
};

// Takes path apart for a look from start_dir, and names the file in *reached.
// False, with the failure in *reached, for a path that names no file below
// where it is looked up from, and when cancelled.
bool place_path(std::string_view path, const char* start_dir, Steps& steps, PathPlace* place,
                ReachedParent* reached) {
    if (path.find('\0') != std::string_view::npos) {
        reached->failure = ReachFailure::system;
        reached->error = EINVAL; // no file's path holds a NUL byte
        return false;
    }
    std::string& names = place->names;
    std::string start;
    if (!names_of(start_dir, &start, steps) || !names_of(path, &names, steps)) {
        reached->failure = ReachFailure::cancelled;
        return false;
    }
    const bool same_kind = (start_dir[0] == '/') == (!path.empty() && path[0] == '/');
    place->inside = same_kind && (start.empty() || (names.size() > start.size() &&
                                                    names.compare(0, start.size(), start) == 0 &&
                                                    names[start.size()] == '/'));
    place->first = place->inside && !start.empty() ? start.size() + 1 : 0;
    if (names.size() <= place->first) {
        reached->failure = ReachFailure::system;
        reached->error = EISDIR; // the path names the start directory or "/"
        return false;
    }
    const size_t last = names.rfind('/');
    place->name_at = last == std::string::npos || last < place->first ? place->first : last + 1;
    reached->name = names.substr(place->name_at);
    return true;
}

// Answers from what kept holds: the directory kept when it is the path's, the
// latest failure when the path lies below the directory that failed. False
// when kept does not tell.
bool answer_from_kept(const ReachedDirectory& kept, const PathPlace& place, Steps& steps,
                      ReachedParent* reached) {
    const std::string_view directory = place.directory();
    if (kept.fd >= 0 && kept.inside == place.inside && kept.names == directory) {
        steps.take(directory.size());
        reached->fd = kept.fd;
        reached->device = kept.device;
        return true;
    }
    if (kept.failure != ReachFailure::none && kept.failed_inside == place.inside &&
        directory.starts_with(kept.failed_names)) {
        steps.take(kept.failed_names.size());
        reached->failure = kept.failure;
        reached->error = kept.error;
        return true;
    }
    return false;
}

// Notes in kept that the paths below names[0, end) fail as *reached did. Only
// a failure that the directory itself causes holds for them; a cancel tells
// nothing about them.
void fail_below(ReachedDirectory* kept, const PathPlace& place, size_t end,
                const ReachedParent& reached) {
    if (!kept || reached.failure == ReachFailure::cancelled)
        return;
    kept->failed_names.assign(place.names, 0, end);
    kept->failed_inside = place.inside;
    kept->failure = reached.failure;
    kept->error = reached.error;
}

// The directory the look starts from, with its device in *reached: the start
// directory or "/". A pass looks from the directory it opened first, as the
// walk does; kept then owns it. -1, with the failure in *reached, when it
// cannot be opened.
int open_start(const PathPlace& place, const char* start_dir, ReachedDirectory* kept,
               ReachedParent* reached) {
    if (kept && kept->anchor >= 0 && kept->anchor_inside == place.inside) {
        reached->device = kept->anchor_device;
        return kept->anchor;
    }
    const int fd = open_anchor(place.inside ? start_dir : "/");
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        reached->failure = ReachFailure::system;
        reached->error = errno;
        if (fd >= 0)
            close(fd);
        fail_below(kept, place, place.first, *reached);
        return -1;
    }
    reached->device = st.st_dev;
    if (kept) {
        if (kept->anchor >= 0)
            close(kept->anchor);
        kept->anchor = fd;
        kept->anchor_inside = place.inside;
        kept->anchor_device = reached->device;
    }
    return fd;
}

// Opens the directories of the path one below the other from fd, the
// directory the look starts from, without following a link and without
// leaving its file system. The descriptor of the file's directory; -1, with
// the failure in *reached, when one of them cannot be reached. The start is
// closed on the way unless kept owns it.
int descend(PathPlace* place, int fd, Steps& steps, ReachedDirectory* kept,
            ReachedParent* reached) {
    std::string& names = place->names;
    struct stat st;
    for (size_t at = place->first; at < place->name_at;) {
        const size_t end = names.find('/', at);
        names[end] = '\0';
        ++reach_opens;
        const int below = openat(fd, names.c_str() + at, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        const bool known = below >= 0 && fstat(below, &st) == 0;
        if (!known) {
            reached->failure = ReachFailure::system;
            reached->error = errno;
        } else if (S_ISLNK(st.st_mode)) {
            reached->failure = ReachFailure::link;
        } else if (!S_ISDIR(st.st_mode)) {
            reached->failure = ReachFailure::not_directory;
        } else if (st.st_dev != reached->device) {
            reached->failure = ReachFailure::other_file_system;
        } else if (!steps.take(end - at + 2)) {
            reached->failure = ReachFailure::cancelled;
        }
        names[end] = '/';
        if (!kept || fd != kept->anchor)
            close(fd);
        fd = below;
        if (reached->failure != ReachFailure::none) {
            if (fd >= 0)
                close(fd);
            fail_below(kept, *place, end + 1, *reached);
            return -1;
        }
        at = end + 1;
    }
    return fd;
}

// Reaches the directory that holds path's file. With kept, a path in the
// directory kept from the latest reach takes that directory's descriptor,
// and a path elsewhere puts its own directory in kept; the descriptor then
// belongs to kept.
ReachedParent reach(std::string_view path, const char* start_dir, Steps& steps,
                    ReachedDirectory* kept) {
    ReachedParent reached;
    PathPlace place;
    if (!place_path(path, start_dir, steps, &place, &reached) ||
        (kept && answer_from_kept(*kept, place, steps, &reached)))
        return reached;
    const int start = open_start(place, start_dir, kept, &reached);
    if (start < 0)
        return reached;
    const int fd = descend(&place, start, steps, kept, &reached);
    if (fd < 0)
        return reached;
    reached.fd = fd;
    // A file of the start directory itself is looked at through the anchor,
    // which the directory kept must not own as well.
    if (kept && fd != kept->anchor) {
        if (kept->fd >= 0)
            close(kept->fd);
        kept->names.assign(place.directory());
        kept->inside = place.inside;
        kept->fd = fd;
        kept->device = reached.device;
    }
    return reached;
}

} // namespace

ReachedParent reach_parent(std::string_view path, const char* start_dir, bool (*keep_going)()) {
    Steps steps(keep_going);
    return reach(path, start_dir, steps, nullptr);
}

void forget_directory(ReachedDirectory* kept) {
    if (kept->fd >= 0)
        close(kept->fd);
    kept->fd = -1;
    kept->names.clear();
    if (kept->anchor >= 0)
        close(kept->anchor);
    kept->anchor = -1;
    kept->failed_names.clear();
    kept->failure = ReachFailure::none;
}

Presence recorded_file_present(std::string_view path, const char* start_dir, bool (*keep_going)(),
                               ReachedDirectory* kept) {
    Steps steps(keep_going);
    const ReachedParent reached = reach(path, start_dir, steps, kept);
    switch (reached.failure) {
    case ReachFailure::none:
        break;
    case ReachFailure::cancelled:
        return Presence::cancelled;
    case ReachFailure::system:
        return is_absent(reached.error) ? Presence::gone : Presence::present;
    default:
        return Presence::gone;
    }
    struct stat st;
    const bool looked = fstatat(reached.fd, reached.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    const int error = errno;
    if (!kept)
        close(reached.fd);
    if (!looked)
        return is_absent(error) ? Presence::gone : Presence::present;
    return S_ISREG(st.st_mode) && st.st_dev == reached.device ? Presence::present : Presence::gone;
}

ReachFailure remove_reached_file(std::string_view path, const char* start_dir,
                                 FileIdentity identity, int* error) {
    *error = 0;
    const ReachedParent reached = reach_parent(path, start_dir);
    if (reached.failure != ReachFailure::none) {
        *error = reached.error;
        return reached.failure;
    }
    struct stat st;
    ReachFailure failure = ReachFailure::none;
    if (fstatat(reached.fd, reached.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        failure = ReachFailure::system;
        *error = errno;
    } else if (st.st_dev != identity.device || st.st_ino != identity.inode) {
        failure = ReachFailure::not_that_file;
    } else if (unlinkat(reached.fd, reached.name.c_str(), 0) != 0) {
        failure = ReachFailure::system;
        *error = errno;
    }
    close(reached.fd);
    return failure;
}
