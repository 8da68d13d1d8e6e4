// Read-ahead beneath the program thread: worker threads open, list and stat
// the directories a walk will reach and read the contents of the files it will
// visit next, so that the walk, which keeps its own order and its own pump
// steps, seldom waits for the file system. Only the directory search
// (files/directory_search.cpp) and the run that starts the walk (through the
// DOS face, platform/dos_services.cpp) use it; the walk takes every result in
// its own order, and where one is not ready it waits while the pump handed in
// keeps the window answering (steps that are no step of the classic loop, so
// a script's `wait N` never counts them).
#pragma once

#include "files/file_contents.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// How many threads a walk runs on, the program thread and the workers
// that read ahead beneath it (digests: files' contents are read too):
// KORVALIN_THREADS when set (1 is the program thread alone, no read-ahead at
// all), else the CPUs this process may run on, up to where more stop helping,
// or a fixed count where the file system makes each call a round trip
// (round_trips: FUSE, network). 1 on a local disk with one or two CPUs.
unsigned read_ahead_threads(bool round_trips, bool digests);
// Starts the read-ahead of the walk that follows (after search_root). digest,
// when given, is folded over the contents of the files that wanted accepts
// (nullptr: every file): 1 to read the file at path, 0 not to, -1 when that is
// not known yet (the read-ahead asks again later); cancelled tells the waits
// that the run was cancelled, so that all work queued ahead is dropped at
// once; pump keeps the window answering while the walk waits. room is the
// descriptors the searches may hold in all (walk_descriptor_room), out of
// which the read-ahead takes its share.
void read_ahead_begin(const char* dir, bool recursion, const ContentDigest* digest,
                      int (*wanted)(const std::string& path), bool (*cancelled)(), void (*pump)(),
                      size_t room);
// A file the run writes itself: never read ahead, looked at by the walk alone.
void read_ahead_own_file(const char* path);
// Ends the read-ahead: drops what is queued and joins the workers, pumping
// meanwhile, so that no thread outlives the walk.
void read_ahead_end();

// Descriptors the read-ahead may hold, which the searches leave it.
size_t read_ahead_descriptors();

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
// which the search looks at at its own moment, and a subdirectory whose
// status comes from its opening ahead (by_opening).
struct AheadEntry {
    std::string name;
    bool own = false;
    bool by_opening = false;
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
AheadDir* ahead_start(int fd, const struct stat& st, bool want_directories);
// How opening a subdirectory ahead turned out, once the walk comes to it.
enum class AheadOpened {
    by_walk, // not opened ahead (or not as a directory of the walk): the search
             // opens it itself, as without threads
    opened,  // *fd is a descriptor of its own (the caller's), *st its status
};
// Waits (pumping aside) for the subdirectory child, which the listing has just
// yielded, and takes it over for the walk.
AheadOpened ahead_enter(AheadDir* child, int* fd, struct stat* st);
// The status of the subdirectory child as its opening ahead found it, waiting
// (pumping aside) while a worker opens it: false when it was not opened
// ahead as a directory of the walk, or not begun, for the search to stat
// the name itself.
bool ahead_opened_status(AheadDir* child, struct stat* st);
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
