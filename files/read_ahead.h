// Read-ahead beneath the program thread: worker threads open, list and stat
// the directories a walk will reach and read the contents of the files it will
// visit next, so that the walk, which keeps its own order and its own pump
// steps, seldom waits for the file system. Only the directory search
// (platform/dos_services.cpp) and the run that starts the walk use it; the
// walk takes every result in its own order, and where one is not ready it
// waits while the window keeps pumping (steps that are no step of the classic
// loop, so a script's `wait N` never counts them).
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// The run's calls (findahead_begin, ...) are declared in platform.h; these
// are the directory search's.

// Descriptors the read-ahead may hold, which the searches leave it.
size_t read_ahead_descriptors();
// The descriptors the searches may hold in all (the directory search's
// measure of the open-file limit, less what the walk keeps free besides):
// before the two a walk always holds when it must, and 0 where the
// descriptors open could not be counted. The read-ahead's share comes out of
// these.
size_t walk_descriptor_room();

// Tests only: the most pieces of large files that were issued and not yet
// joined at once, since the read-ahead last began.
size_t read_ahead_pieces_peak();

// What a walk passes over of a listing's entry before it looks at it: the
// directory itself and its parent (on POSIX a name that begins with a full
// stop is an ordinary file or directory), a name too long for a search's
// block, and what the listing says is neither a regular file nor a directory
// (or a directory, when none are wanted), which spares a stat. The rest is
// stat'ed and held to walk_visits.
inline bool listing_passes_over(const char* name, size_t length, unsigned char type,
                                bool want_directories) {
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || length >= DOS_NAME_SIZE)
        return true;
    return (type != DT_REG && type != DT_DIR && type != DT_UNKNOWN) ||
           (type == DT_DIR && !want_directories);
}

// What a walk visits of an entry stat'ed without following links: regular
// files, and directories when wanted, on the start directory's device.
inline bool walk_visits(const struct stat& st, bool want_directories, bool root_known,
                        dev_t root_device) {
    if (S_ISDIR(st.st_mode))
        return want_directories && (!root_known || st.st_dev == root_device);
    return S_ISREG(st.st_mode);
}

struct AheadDir;

// A file's digest as the file read itself gives it, once done.
struct FileDigest {
    bool done = false;
    uint32_t value = 0;
    int error = 0;
    long blocks = 0;
};

// One entry of a listing read ahead: passed the same tests the search makes,
// and stat'ed on a worker, except for a file the run writes itself (own),
// which the search looks at at its own moment.
struct AheadEntry {
    std::string name;
    bool own = false;
    mode_t mode = 0;
    int64_t mtime = 0;
    int64_t size = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    AheadDir* child = nullptr;            // a subdirectory's own read-ahead, for the walk to enter
    struct AheadDigest* digest = nullptr; // the contents being read ahead
    FileDigest read;                      // a small file's, read by the worker that listed it
};

// Whether the run's walk reads ahead.
bool read_ahead_active();
// The read-ahead of a directory just opened by path (the start directory):
// listed on the workers from now on. fd stays the caller's.
AheadDir* ahead_start(int fd, const struct stat& st, int attrib);
// How opening a subdirectory ahead turned out, once the walk comes to it.
enum class AheadOpened {
    by_walk, // not opened ahead (or not as a directory of the walk): the search
             // opens it itself, as without threads
    opened,  // *fd is a descriptor of its own (the caller's), *st its status
};
// Waits (pumping aside) for the subdirectory child, which the listing has just
// yielded, and takes it over for the walk.
AheadOpened ahead_enter(AheadDir* child, int* fd, struct stat* st);
// The next entry of dir's listing, waiting for it when need be; it stays
// valid until the next call for dir. nullptr at the listing's end, with
// *error the failure met while listing (0 for none).
const AheadEntry* ahead_next(AheadDir* dir, int* error);
// Reads ahead the contents of the next files of dir's listing that wanted
// names, within the window; dir_path is the directory's path, ending in "/".
void ahead_digests(AheadDir* dir, const std::string& dir_path);
// The contents of the large file name of dir that the walk has just taken,
// when no read-ahead had come to it: read first of all, in pieces. nullptr
// when not wanted, or small (the walk reads it at once).
AheadDigest* ahead_digest_now(AheadDir* dir, const char* name, uint64_t device, int64_t size,
                              const std::string& dir_path);
// The walk is done with dir: what it did not take is dropped. walk_fd, when
// not -1, is the walk's own descriptor of it, closed by a worker.
void ahead_leave(AheadDir* dir, int walk_fd = -1);
// The digest of an entry taken with ahead_next, waiting for it (pumping aside).
// False when it was not read ahead (the caller reads the file itself, as
// without threads); else *value, *error and *blocks as the file read itself
// would give them: *blocks is the number of blocks read.
bool ahead_digest_result(AheadDigest* digest, uint32_t* value, int* error, long* blocks);
// Drops a digest taken with ahead_next that the walk will not ask for.
void ahead_digest_drop(AheadDigest* digest);
