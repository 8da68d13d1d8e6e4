#include "files/directory_search.h"

#include "files/descriptor_room.h"
#include "files/listing_filter.h"
#include "files/read_ahead.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

// One open directory search. A search holds its directory's descriptor and a
// buffer of the records getdents64 returned, read a buffer at a time. While a
// deep walk is below it, a search may give its descriptor up (released): the
// rest of its listing is then in the buffer, and the descriptor is taken again
// from the search it was opened from, by name, when the search is next used.
struct DirectorySearch {
    int fd = -1; // the directory; -1 while released
    bool want_directories = false;
    int error = 0; // the first failure met while listing
    dev_t device = 0;
    ino_t inode = 0;
    DirectorySearch* parent = nullptr; // opened from it; nullptr when opened by path
    std::string name;                  // in parent's directory, or the path opened
    std::vector<char> records;         // getdents64 records
    size_t next = 0;                   // the next record in records
    size_t end = 0;                    // records holds bytes up to here
    bool listed = false;               // the directory's end was read
    bool closed = false;               // search_close was called; kept for its children
    int children = 0;                  // open searches opened from this one
    bool pinned = false;               // its descriptor is in use; not to be released
    uint64_t used = 0;                 // when it last held or took its descriptor
    // Read ahead by the workers: the listing comes from there, not from fd.
    AheadDir* ahead = nullptr;
    AheadDir* entered = nullptr;   // the subdirectory just yielded, read ahead
    AheadDigest* digest = nullptr; // the contents of the file just yielded
    FileDigest read;               // or the small file's, read with its listing
    bool yielded_file = false;     // a file not offered for read-ahead was just yielded
};

namespace {

// Set by findroot: the file system the searches stay on.
bool root_known = false;
dev_t root_device = 0;

// Descriptors kept free for what else runs during a walk beside its searches
// (the run's own files are open before the measure): the file read for its
// CRC, the one taken for a moment while a released search is taken again or
// hands its descriptor back, whatever the window system opens while the pump
// runs.
constexpr long RESERVED_DESCRIPTORS = 32;
constexpr size_t RECORDS_BUFFER = 32 * 1024;

// Buffers of ended searches, for the next ones: a walk opens and closes a
// directory at every step, and a fresh buffer costs its allocation and zeroing.
std::vector<std::vector<char>> spare_records;
constexpr size_t SPARE_RECORDS = 8;

std::vector<DirectorySearch*> holding; // the searches that hold a descriptor
size_t holding_limit = 0;              // 0 until measured
size_t descriptor_room = 0;            // the measure before the least of two; 0 when guessed
uint64_t use_clock = 0;

// How many searches may hold a descriptor: at least two, a directory and the
// one below it; descriptor_room keeps the measure itself.
size_t measure_holding_limit() {
    const DescriptorRoom measured = measure_descriptor_room(RESERVED_DESCRIPTORS);
    descriptor_room = measured.room;
    return measured.holding;
}

void touch(DirectorySearch* search) {
    search->used = ++use_clock;
}

void hold(DirectorySearch* search, int fd) {
    search->fd = fd;
    holding.push_back(search);
    touch(search);
}

// The search's descriptor, which it no longer holds.
int take_descriptor(DirectorySearch* search) {
    holding.erase(std::find(holding.begin(), holding.end(), search));
    const int fd = search->fd;
    search->fd = -1;
    return fd;
}

void drop_descriptor(DirectorySearch* search) {
    close(take_descriptor(search));
}

// Reads what is left of the listing into the buffer and gives the descriptor up.
// A listing read ahead is held by the read-ahead already.
void release(DirectorySearch* search) {
    if (search->ahead) {
        drop_descriptor(search);
        return;
    }
    search->records.erase(search->records.begin(),
                          search->records.begin() + static_cast<std::ptrdiff_t>(search->next));
    search->end -= search->next;
    search->next = 0;
    search->records.resize(search->end);
    while (!search->listed) {
        const size_t at = search->records.size();
        search->records.resize(at + RECORDS_BUFFER);
        const ssize_t got = getdents64(search->fd, search->records.data() + at, RECORDS_BUFFER);
        if (got < 0 && errno == EINTR) {
            search->records.resize(at);
            continue;
        }
        search->records.resize(at + static_cast<size_t>(std::max<ssize_t>(got, 0)));
        if (got <= 0) {
            if (got < 0 && !search->error)
                search->error = errno;
            search->listed = true;
        }
    }
    search->records.shrink_to_fit();
    search->end = search->records.size();
    drop_descriptor(search);
}

// Makes room for one more descriptor by releasing the search used longest ago,
// other than keep. False when no search can give one up.
bool release_one(const DirectorySearch* keep) {
    DirectorySearch* oldest = nullptr;
    for (DirectorySearch* search : holding)
        if (search != keep && !search->pinned && (!oldest || search->used < oldest->used))
            oldest = search;
    if (!oldest)
        return false;
    release(oldest);
    return true;
}

// The searches' share of the descriptors: the read-ahead holds the rest.
size_t walk_holding_limit() {
    if (holding_limit == 0)
        holding_limit = measure_holding_limit();
    const size_t ahead = read_ahead_descriptors();
    return holding_limit > ahead + 2 ? holding_limit - ahead : 2;
}

void make_room(const DirectorySearch* keep) {
    const size_t limit = walk_holding_limit();
    while (holding.size() >= limit && release_one(keep)) {
    }
}

// Opens name in the directory dir_fd as a directory, never following a link;
// a full descriptor table is met by releasing a search other than keep.
int open_directory_at(int dir_fd, const char* name, int flags, const DirectorySearch* keep) {
    for (;;) {
        const int fd = openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
        if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || !release_one(keep))
            return fd;
    }
}

bool is_same_directory(int fd, const DirectorySearch* search) {
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_dev == search->device && st.st_ino == search->inode;
}

// Takes the descriptor of a released search again: from the nearest search up
// its chain that holds one (or by the path of the search at the chain's top),
// then name by name down to it, each directory checked to be the one noted.
bool take_again(DirectorySearch* search) {
    make_room(search);
    std::vector<DirectorySearch*> chain;
    DirectorySearch* anchor = search;
    while (anchor->fd < 0) {
        chain.push_back(anchor);
        if (!anchor->parent)
            break;
        anchor = anchor->parent;
    }
    int fd = anchor->fd;
    size_t step = chain.size();
    if (fd < 0) {
        // The top of the chain was opened by its path, links followed, as the
        // start directory is; it must be the same directory still.
        fd = open_directory_at(AT_FDCWD, anchor->name.c_str(), 0, search);
        if (fd < 0)
            return false;
        if (!is_same_directory(fd, anchor)) {
            close(fd);
            errno = ENOENT;
            return false;
        }
        --step;
    }
    const int anchor_fd = anchor->fd;
    anchor->pinned = true;
    bool same = true;
    int failure = 0;
    while (same && step-- > 0) {
        DirectorySearch* below = chain[step];
        const int next = open_directory_at(fd, below->name.c_str(), O_NOFOLLOW, search);
        failure = next >= 0 ? ENOENT : errno; // another directory in its place is no longer it
        same = next >= 0 && is_same_directory(next, below);
        if (fd != anchor_fd)
            close(fd);
        fd = next;
        if (!same && next >= 0)
            close(next);
    }
    anchor->pinned = false;
    if (!same) {
        errno = failure;
        return false;
    }
    hold(search, fd);
    return true;
}

// The search's descriptor, taken again when it was given up. -1 with errno.
int descriptor_of(DirectorySearch* search) {
    if (search->fd < 0 && !take_again(search))
        return -1;
    touch(search);
    return search->fd;
}

// The next record of the listing, or nullptr at its end (or on a failure,
// noted in error).
const char* next_record(DirectorySearch* search, unsigned char* type) {
    for (;;) {
        if (search->next < search->end) {
            const char* record = search->records.data() + search->next;
            unsigned short length;
            std::memcpy(&length, record + offsetof(dirent64, d_reclen), sizeof length);
            std::memcpy(type, record + offsetof(dirent64, d_type), sizeof *type);
            search->next += length;
            return record + offsetof(dirent64, d_name);
        }
        if (search->listed)
            return nullptr;
        const int fd = descriptor_of(search);
        if (fd < 0) {
            search->error = errno;
            return nullptr;
        }
        if (search->records.size() < RECORDS_BUFFER && !spare_records.empty()) {
            search->records = std::move(spare_records.back());
            spare_records.pop_back();
        }
        if (search->records.size() < RECORDS_BUFFER)
            search->records.resize(RECORDS_BUFFER);
        const ssize_t got = getdents64(fd, search->records.data(), search->records.size());
        if (got < 0 && errno == EINTR)
            continue;
        search->next = 0;
        search->end = static_cast<size_t>(std::max<ssize_t>(got, 0));
        if (got <= 0) {
            if (got < 0)
                search->error = errno;
            search->listed = true;
            return nullptr;
        }
    }
}

void fill_entry(const char* name, size_t length, mode_t mode, int64_t mtime, int64_t size,
                uint64_t device, uint64_t inode, SearchEntry* entry) {
    entry->name = name;
    entry->length = length;
    entry->mode = mode;
    entry->mtime = mtime;
    entry->size = size;
    entry->device = device;
    entry->inode = inode;
}

// What the search yielded last and the walk did not take is dropped.
void drop_yielded(DirectorySearch* search) {
    search->yielded_file = false;
    search->read.done = false;
    if (search->digest)
        ahead_digest_drop(search->digest);
    search->digest = nullptr;
    if (search->entered)
        ahead_leave(search->entered);
    search->entered = nullptr;
}

// The next entry of a listing read ahead. The files the run writes itself are
// looked at here, at the walk's moment, and so is a subdirectory left to its
// opening ahead that was not opened as one of the walk's.
bool next_ahead_entry(DirectorySearch* search, SearchEntry* block) {
    drop_yielded(search);
    const bool want_directories = search->want_directories;
    for (;;) {
        int error = 0;
        const AheadEntry* next = ahead_next(search->ahead, &error);
        if (!next) {
            if (error)
                search->error = error;
            search->listed = true;
            return false;
        }
        const AheadEntry& entry = *next;
        if (!entry.own && !entry.by_opening) {
            fill_entry(entry.name.c_str(), entry.name.size(), entry.mode, entry.mtime, entry.size,
                       entry.device, entry.inode, block);
            search->digest = entry.digest;
            search->entered = entry.child;
            search->read = entry.read;
            search->yielded_file = !entry.digest && !entry.read.done && S_ISREG(entry.mode);
            return true;
        }
        // A subdirectory not opened ahead as one of the walk's, or a file the
        // run writes itself: stat'ed here, as without threads.
        struct stat st;
        if (!entry.by_opening || !entry.child || !ahead_opened_status(entry.child, &st)) {
            const int fd = descriptor_of(search);
            int failure = 0;
            bool visited = false;
            if (fd < 0)
                failure = errno;
            else if (fstatat(fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                failure = errno == ENOENT ? 0 : errno;
            else
                visited = walk_visits(st, want_directories, root_known, root_device);
            if (!visited) {
                if (entry.child)
                    ahead_leave(entry.child);
                if (failure)
                    search->error = failure;
                if (fd < 0)
                    return false;
                continue;
            }
        }
        fill_entry(entry.name.c_str(), entry.name.size(), st.st_mode, st.st_mtime, st.st_size,
                   st.st_dev, st.st_ino, block);
        search->entered = entry.child;
        return true;
    }
}

// The next entry of the search that a walk visits, or false at the end.
bool next_entry(DirectorySearch* search, SearchEntry* block) {
    if (search->ahead)
        return next_ahead_entry(search, block);
    const bool want_directories = search->want_directories;
    for (;;) {
        unsigned char type;
        const char* name = next_record(search, &type);
        if (!name) {
            break;
        }
        const size_t length = std::strlen(name);
        if (listing_passes_over(name, length, type, want_directories))
            continue;
        const int fd = descriptor_of(search);
        if (fd < 0) {
            search->error = errno;
            break;
        }
        struct stat st;
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry removed since the listing is simply gone; any other
            // failure leaves the listing incomplete.
            if (errno != ENOENT)
                search->error = errno;
            continue;
        }
        if (!walk_visits(st, want_directories, root_known, root_device))
            continue;
        fill_entry(name, length, st.st_mode, st.st_mtime, st.st_size, st.st_dev, st.st_ino, block);
        return true;
    }
    return false;
}

// A search that ends while the one it was opened from has given its
// descriptor up hands that one back: its own descriptor leads there through
// "..", one step instead of a walk down from the nearest holder, and as sure as
// a descriptor held all along (the same device and inode). So a walk coming
// back up a deep chain passes one descriptor up from level to level.
void hand_back(DirectorySearch* search) {
    DirectorySearch* parent = search->parent;
    if (search->fd < 0 || !parent || parent->fd >= 0 || parent->closed)
        return;
    const int fd = openat(search->fd, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    if (!is_same_directory(fd, parent)) {
        close(fd);
        return;
    }
    hold(parent, fd);
}

// Deletes a closed search once no search opened from it is left.
void dispose(DirectorySearch* search) {
    while (search && search->closed && search->children == 0) {
        DirectorySearch* parent = search->parent;
        delete search;
        if (!parent)
            break;
        --parent->children;
        search = parent;
    }
}

// Makes the search of the directory open as fd (already held by no one), of
// status st; its listing comes from ahead when that is given.
DirectorySearch* begin_search(int fd, const struct stat& st, DirectorySearch* parent,
                              const char* name, bool want_directories, AheadDir* ahead) {
    auto* search = new DirectorySearch;
    search->ahead = ahead;
    search->want_directories = want_directories;
    search->device = st.st_dev;
    search->inode = st.st_ino;
    search->parent = parent;
    search->name = name;
    if (parent)
        ++parent->children;
    hold(search, fd);
    return search;
}

// The search of the directory open as fd (already held by no one).
DirectorySearch* start_search(int fd, DirectorySearch* parent, const char* name,
                              bool want_directories, int* error) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *error = errno;
        close(fd);
        return nullptr;
    }
    // The directory itself may have been swapped for a mount since it was listed.
    if (!S_ISDIR(st.st_mode) || (root_known && st.st_dev != root_device)) {
        close(fd);
        return nullptr;
    }
    // The start directory of a walk that reads ahead: listed on the workers.
    AheadDir* ahead =
        !parent && read_ahead_active() ? ahead_start(fd, st, want_directories) : nullptr;
    return begin_search(fd, st, parent, name, want_directories, ahead);
}

// A subdirectory read ahead, which the parent's listing has just yielded: its
// search, or nullptr to open it as without threads. What the worker opened is
// taken only when the name, looked at now, is still that directory: so the
// walk enters what stands there at its own moment, and whatever else the
// worker met there the walk meets itself.
DirectorySearch* start_ahead_search(DirectorySearch* parent, int parent_fd, const char* name,
                                    bool want_directories) {
    AheadDir* child = parent->entered;
    parent->entered = nullptr;
    int fd = -1;
    struct stat st;
    if (ahead_enter(child, &fd, &st) != AheadOpened::opened)
        return nullptr;
    // Only what the name leads to is asked, as opening it would find it: no
    // attributes fetched again from a file system that makes that a round trip.
    struct statx now;
    if (statx(parent_fd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO,
              &now) != 0 ||
        !S_ISDIR(now.stx_mode) || makedev(now.stx_dev_major, now.stx_dev_minor) != st.st_dev ||
        now.stx_ino != st.st_ino) {
        close(fd);
        ahead_leave(child);
        return nullptr;
    }
    return begin_search(fd, st, parent, name, want_directories, child);
}

} // namespace

DirectorySearch* search_open(const char* dir, bool want_directories, int* error) {
    *error = 0;
    make_room(nullptr);
    const int fd = open_directory_at(AT_FDCWD, dir, 0, nullptr);
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    return start_search(fd, nullptr, dir, want_directories, error);
}

DirectorySearch* search_open_at(DirectorySearch* parent, const char* name, const char* yielded,
                                bool want_directories, int* error) {
    *error = 0;
    const int parent_fd = descriptor_of(parent);
    if (parent_fd < 0) {
        *error = errno;
        return nullptr;
    }
    parent->pinned = true;
    make_room(parent);
    if (parent->entered && std::strcmp(name, yielded) == 0) {
        if (DirectorySearch* search =
                start_ahead_search(parent, parent_fd, name, want_directories)) {
            parent->pinned = false;
            return search;
        }
    }
    const int fd = open_directory_at(parent_fd, name, O_NOFOLLOW, parent);
    parent->pinned = false;
    if (fd < 0) {
        // What stands there now is no directory the listing saw: passed over.
        if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP)
            *error = errno;
        return nullptr;
    }
    return start_search(fd, parent, name, want_directories, error);
}

bool search_next(DirectorySearch* search, SearchEntry* entry, int* error) {
    if (next_entry(search, entry))
        return true;
    *error = search->error;
    return false;
}

void search_close(DirectorySearch* search) {
    hand_back(search);
    // A listing read ahead leaves its descriptor to the workers to close.
    const int walk_fd = search->fd >= 0 && search->ahead ? take_descriptor(search) : -1;
    if (search->fd >= 0)
        drop_descriptor(search);
    if (search->ahead) {
        drop_yielded(search);
        ahead_leave(search->ahead, walk_fd);
        search->ahead = nullptr;
    }
    if (search->records.size() == RECORDS_BUFFER && spare_records.size() < SPARE_RECORDS)
        spare_records.push_back(std::move(search->records));
    search->records = {};
    search->closed = true;
    dispose(search);
}

int search_dir_fd(DirectorySearch* search) {
    return descriptor_of(search);
}

size_t walk_descriptor_room() {
    if (holding_limit == 0)
        holding_limit = measure_holding_limit();
    return descriptor_room;
}

bool search_digest(DirectorySearch* search, uint32_t* value, int* error, long* blocks) {
    if (search->read.done) {
        search->read.done = false;
        *value = search->read.value;
        *error = search->read.error;
        *blocks = search->read.blocks;
        return true;
    }
    if (!search->digest)
        return false;
    AheadDigest* digest = search->digest;
    search->digest = nullptr;
    return ahead_digest_result(digest, value, error, blocks);
}

void search_read_ahead(DirectorySearch* search, const char* name, uint64_t device, int64_t size,
                       const std::string& dir_path) {
    if (!search->ahead)
        return;
    // The file just yielded, when the read-ahead had not come to it (the first
    // of a listing): read now, its pieces on all the workers.
    if (search->yielded_file)
        search->digest = ahead_digest_now(search->ahead, name, device, size, dir_path);
    search->yielded_file = false;
    ahead_digests(search->ahead, dir_path);
}

void search_root(const char* dir) {
    struct stat st;
    root_known = dir && stat(dir, &st) == 0;
    root_device = root_known ? st.st_dev : 0;
    holding_limit = measure_holding_limit();
}
