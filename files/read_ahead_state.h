// The read-ahead's shared state, and the rules everything in
// files/read_ahead_*.cpp keeps. Read this before changing any of them.
//
// THE THREADS. The walk is the program thread: it runs the directory search
// (files/directory_search.cpp) in its own order and takes every result from
// here (read_ahead_walk.cpp). The workers, one fewer than the thread count
// (read_ahead_threads.cpp), do the system calls (read_ahead_workers.cpp,
// read_ahead_listing.cpp).
// Their work comes in five kinds, taken in this order: chores (closing the
// descriptors and freeing what the walk has done with, so that the walk
// spends no system call on it), stat tasks (a piece of a large directory's
// listing buffer, which the walk waits for in order), digest tasks (opening a file whose contents
// the walk will want, and reading it whole or its first piece; a piece of a
// large file; a group of small files), then listing a directory or opening
// one, whichever comes first in the walk's order.
//
// THE WALK'S ORDER. Each directory has a key: the positions of its ancestors
// in their listings (KEY_LEVELS deep; deeper ones go in the order found). Of
// the directories to open and to list, the one with the least key goes
// first, which is the order the walk comes to them. Files' contents are read
// in the order the walk asked for them, before any directory.
//
// THE WINDOWS. The workers stay a bounded way ahead of the walk:
// - entries listed and not yet taken, over all directories, ENTRY_WINDOW:
//   beyond it a directory is parked until the walk has taken half of them,
//   unless the walk waits for it;
// - files being read, digest_window, and their bytes, DIGEST_WINDOW_BYTES;
//   a large file's pieces issued and not joined, piece_window;
// - descriptors: directories held open ahead, directory_budget (each with the
//   spare it opens for the walk's search, counted before it is opened), and
//   files open, digest_window, counted by the open itself. Both are a share
//   of what the directory search leaves, so the read-ahead never takes a
//   descriptor the walk would have needed.
//
// THE LIFE OF A DIRECTORY. A worker that lists a directory makes an AheadDir
// for each subdirectory in it (open: waiting, in to_open). A worker opens it
// from its parent's descriptor (opening), and it is then opened, or left to
// the walk (by_walk) when what stands there is no directory of the walk's
// file system. Where each call is a round trip (subdirectories_by_opening),
// the listing does not stat a subdirectory by name: its opening does, and the
// walk takes its status from there (or stats the name itself when it was not
// opened as one of the walk's), so the file system is asked for the name once
// where its cache of it would have lapsed before the second time.
// An opened one is listed a buffer at a time: idle, queued (in
// to_list), listing (a worker on it), parked (in parked, the entry window
// full), draining (its end read, a buffer still being stat'ed), done. One
// worker at a time opens or lists it. A buffer of many entries is stat'ed in
// pieces on several workers (stat tasks), the lister taking the first and
// going on listing meanwhile: each buffer waits in unpublished until every
// buffer before it is whole, so the walk takes the entries in the listing's
// order, and only then do its entries get their places (listed_count) and its
// subdirectories their keys. The walk takes its entries in batches into
// taken, its own. When the walk has left it (walk_gone) and nothing else uses
// it (no worker, no buffer unpublished, no child still to be opened from its
// descriptor, no digest of its files outstanding, no pin), free_if_unused
// closes its descriptors and frees it, by a worker's chore. What is live at
// the end is freed by read_ahead_end.
//
// THE LIFE OF A DIGEST. The walk makes an AheadDigest for a file it will want
// (queued), a worker reads it (running) and it is done, or left to the walk
// (by_walk) when no descriptor was to be had. The walk takes its result or
// drops it; a digest dropped while queued or running is freed by whoever
// finishes it.
//
// CANCEL AND SHUTDOWN. When the cancel hook says so while the walk waits, all
// work queued ahead is dropped (dropping), but for the files begun and the
// one the walk waits for, and what was not begun is left to the walk, which
// reads no more of it. read_ahead_end sets stopping and wakes every worker; a
// worker leaves as soon as it holds the lock and sees it, and the walk waits
// for the busy ones, pumping, before it joins them. A worker stuck on a hung
// file system keeps the run from ending, but never the window from answering.
//
// TELLING. A worker tells the walk of a result through result_seq, which the
// walk watches for a few microseconds before it sleeps on result_ready, and
// notifies it only while it sleeps (walk_waits). The walk and the workers
// tell idle workers of new work through the WakeCounter (files/read_ahead_sync.h
// has the argument that no wake-up is lost), only when a worker is idle.
#pragma once

#include "files/entry_queue.h"
#include "files/file_contents.h"
#include "files/read_ahead.h"
#include "files/read_ahead_sync.h"
#include "files/thread_safety.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <vector>

constexpr size_t LISTING_BUFFER = 32 * 1024; // one getdents64 call
// A file of at least two pieces is read in pieces on several workers, at most
// PIECES_PER_THREAD pieces a thread of it issued and not yet joined.
constexpr uint64_t DIGEST_PIECE = 16 * FILE_READ_BLOCK;
constexpr size_t PIECES_PER_THREAD = 2;
// Entries listed ahead and not yet taken by the walk, over all directories:
// a directory of a million entries is listed as the walk goes.
constexpr size_t ENTRY_WINDOW = 64 * 1024;
// Files of at most SMALL_FILE bytes are read by the worker that lists them, up
// to LISTING_BYTES for one buffer of the listing.
constexpr int64_t SMALL_FILE = 1024 * 1024;
constexpr uint64_t LISTING_BYTES = 8 * 1024 * 1024;
// Files whose contents are read ahead of the walk, and their bytes; the file
// the walk has come to is read whatever its size.
constexpr size_t DIGEST_WINDOW_PER_WORKER = 32;
constexpr uint64_t DIGEST_WINDOW_BYTES = 512ull * 1024 * 1024;
// Directories held open ahead of the walk, at most.
constexpr size_t DIRECTORY_DESCRIPTORS = 4096;
// The least the read-ahead is of use with: the start directory's descriptor,
// and a subdirectory's with the one its search takes over.
constexpr size_t LEAST_DIRECTORY_DESCRIPTORS = 3;
// How many levels a key tells apart; deeper ones are read in the order found.
constexpr size_t KEY_LEVELS = 24;
// A listing buffer of at least SPREAD_ENTRIES entries to stat is stat'ed in
// pieces of STAT_PIECE entries, on as many workers as are free.
constexpr size_t STAT_PIECE = 128;
constexpr size_t SPREAD_ENTRIES = 2 * STAT_PIECE;
// Buffers of one directory listed and not yet published, at most.
constexpr size_t UNPUBLISHED_BUFFERS = 8;
// Pieces the walk stats itself, at most, between two looks at the window.
constexpr size_t PIECES_HELPED = 16;
// Small files are read a group to a task, so that the lock is taken and a
// worker woken once per group rather than once per file.
constexpr size_t GROUP_FILES = 16;
constexpr uint64_t GROUP_BYTES = 4 * FILE_READ_BLOCK;
// How long the walk waits for a worker between two looks at the window.
constexpr auto WAIT_SLICE = std::chrono::milliseconds(5);
// Closes left to the workers before one is woken for them.
constexpr size_t CHORES_BEFORE_WAKING = 64;

using EntryBatches = EntryQueue<AheadEntry>;
using EntryBatch = EntryBatches::Batch;
using BatchList = EntryBatches::BatchList;

struct AheadDigest;

struct KeyOrder {
    bool operator()(const AheadDir* a, const AheadDir* b) const;
};

// A file the run writes itself, known by its directory and name before the
// walk (the listing) and by its identity after (the stat).
struct OwnFile {
    dev_t dir_device;
    ino_t dir_inode;
    std::string name;
    dev_t device;
    ino_t inode;
};

// A buffer of a directory's listing not yet handed to the walk: its entries
// are being stat'ed in pieces, or a buffer before it is.
struct ListedBatch {
    BatchList batch;           // the one batch, in the listing's order
    std::vector<char> visited; // per entry, once stat'ed: whether the walk visits it
    std::vector<int> errors;   // per piece: the last failure of its stats
    size_t pieces_left = 0;    // pieces not yet stat'ed
    size_t children = 0;       // subdirectories made for the walk
    int error = 0;             // that of a buffer stat'ed whole
};

struct StatTask {
    AheadDir* dir;
    ListedBatch* listed;
    size_t piece;
};

struct DigestTask {
    enum class Kind {
        open_file, // open the file (each of its group), read it whole or its first piece
        piece,     // read the piece numbered piece of a large file
    };
    Kind kind;
    AheadDigest* digest;
    size_t piece = 0;
};

struct ReadAhead {
    // Fixed by read_ahead_begin before the workers start; read by every
    // thread without the lock.
    bool recursion_on = true;
    // Where each call is a round trip: a subdirectory's entry is stat'ed by
    // its opening ahead, not by name in the listing as well (see
    // list_one_buffer).
    bool subdirectories_by_opening = false;
    bool root_known = false;
    dev_t root_device = 0;
    ContentDigest digest_fns{};
    bool digests_on = false;
    int (*wanted_file)(const std::string& path) = nullptr;
    bool (*cancel_seen)() = nullptr;
    void (*pump_aside)() = nullptr;
    size_t directory_budget = 0;
    size_t digest_window = 0;
    size_t piece_window = 0; // pieces of one file issued and not yet joined, at most
    bool spinning = false;   // a waiting thread may spin: a CPU is left over for it
    // Added by the walk before its first search, which hands them to the
    // workers through the lock it takes to queue the start directory.
    std::vector<OwnFile> own_files;

    // The walk's alone.
    bool active = false;
    std::vector<std::thread> workers;

    // Without the lock.
    WakeCounter work;                    // moved on by each new piece of work
    std::atomic<uint64_t> result_seq{0}; // counts the results told, for the walk to watch
    std::atomic<bool> dropping{false};   // a cancel was seen: no more is read ahead
    std::atomic<uint64_t> found_seq{0};  // ties of equal keys: the order found
    // Files held open by the read-ahead: at most digest_window, whichever
    // reads hold them (a listing's small files, the window's, a dropped one
    // still being read). Counted by the open itself.
    std::atomic<size_t> files_open{0};
    // Changed under the lock; read without it to see whether the window has room.
    std::atomic<size_t> digests_out{0};

    ReadAheadMutex lock;
    std::condition_variable_any result_ready; // the walk sleeps on it, with the lock
    bool stopping GUARDED_BY(lock) = false;
    size_t busy_workers GUARDED_BY(lock) = 0;
    size_t idle_workers GUARDED_BY(lock) = 0;
    bool walk_waits GUARDED_BY(lock) = false; // the walk sleeps on result_ready
    std::set<AheadDir*, KeyOrder> to_open GUARDED_BY(lock);
    std::set<AheadDir*, KeyOrder> to_list GUARDED_BY(lock);
    std::vector<AheadDir*> parked GUARDED_BY(lock);
    std::deque<StatTask> stat_tasks GUARDED_BY(lock);
    std::deque<DigestTask> digest_tasks GUARDED_BY(lock);
    size_t entries_buffered GUARDED_BY(lock) = 0; // listed, not yet taken, over all directories
    size_t directory_fds GUARDED_BY(lock) = 0;    // directories' descriptors, until closed
    uint64_t digest_bytes_out GUARDED_BY(lock) = 0;
    size_t pieces_held GUARDED_BY(lock) = 0;             // over all files
    size_t pieces_held_peak GUARDED_BY(lock) = 0;        // since the read-ahead began
    AheadDir* live_dirs GUARDED_BY(lock) = nullptr;      // every live one
    std::set<AheadDigest*> all_digests GUARDED_BY(lock); // the same
    std::vector<int> fds_to_close GUARDED_BY(lock);      // the workers' chores
    std::vector<AheadDir*> dirs_to_free GUARDED_BY(lock);
    BatchList batches_to_free GUARDED_BY(lock);
};

extern ReadAhead ahead;

struct AheadDir {
    // Fixed when made, by the worker that lists its parent.
    std::string name;
    std::vector<uint32_t> key;
    uint64_t seq = 0;
    bool want_directories = false;

    // The walk's alone: taken by it a batch at a time, and read without the lock.
    EntryBatches taken;
    BatchList spent;          // freed by a worker
    size_t digest_cursor = 0; // the entries of taken before it were offered for read-ahead

    AheadDir* live_prev GUARDED_BY(ahead.lock) = nullptr; // the list of every live one
    AheadDir* live_next GUARDED_BY(ahead.lock) = nullptr;
    AheadDir* parent GUARDED_BY(ahead.lock) = nullptr; // until opened: the one it is opened from
    enum class Open {
        waiting, // in to_open
        opening, // a worker opens it
        by_walk, // not opened ahead: the walk opens it itself
        opened,
    } open GUARDED_BY(ahead.lock) = Open::waiting;
    enum class Listing {
        idle,
        queued,   // in to_list
        listing,  // a worker lists a buffer of it
        parked,   // in parked, until the walk has taken enough of the window
        draining, // its end was read, and a buffer is still unpublished
        done,     // its end was read and every buffer published (or it is not listed ahead)
    } listing GUARDED_BY(ahead.lock) = Listing::idle;
    // Buffers listed and not yet handed to the walk, in the listing's order.
    std::deque<std::unique_ptr<ListedBatch>> unpublished GUARDED_BY(ahead.lock);
    uint32_t listed_count GUARDED_BY(ahead.lock) = 0; // entries published, for the children's keys
    int fd GUARDED_BY(ahead.lock) = -1;
    int spare_fd GUARDED_BY(ahead.lock) = -1; // opened for the walk's search, the walk's once taken
    struct stat st GUARDED_BY(ahead.lock) {};
    EntryBatches entries GUARDED_BY(ahead.lock); // listed, not yet taken by the walk
    int error GUARDED_BY(ahead.lock) = 0;
    bool walk_gone GUARDED_BY(ahead.lock) = false; // the walk will not (or no longer) take from it
    bool walk_waiting GUARDED_BY(ahead.lock) = false;
    // What keeps it from being freed besides the worker on it and the walk.
    size_t unopened_children GUARDED_BY(ahead.lock) = 0;
    size_t digests_pending GUARDED_BY(ahead.lock) = 0;
    size_t pins GUARDED_BY(ahead.lock) = 0;
};

struct AheadDigest {
    // Fixed when made, by the walk.
    AheadDir* dir = nullptr;
    std::string name;
    uint64_t device = 0;
    uint64_t planned = 0;        // the size the listing saw, for the window
    AheadDigest* next = nullptr; // the next of a group of small files read by one task

    enum class State {
        queued,
        running,
        done,
        by_walk, // no descriptor was to be had: the walk reads it itself
    } state GUARDED_BY(ahead.lock) = State::queued;
    bool dropped GUARDED_BY(ahead.lock) = false; // the walk will not ask for it
    int fd GUARDED_BY(ahead.lock) = -1;
    struct stat st GUARDED_BY(ahead.lock) {}; // when opened
    // A large file's pieces issued and not yet joined, in the file's order.
    struct Piece {
        uint64_t from = 0;
        uint64_t to = 0; // TO_FILE_END for the last
        bool done = false;
        FoldedRange read;
    };
    std::deque<Piece> pieces GUARDED_BY(ahead.lock);
    size_t first_piece GUARDED_BY(ahead.lock) = 0; // the number of the front one
    uint64_t next_from GUARDED_BY(ahead.lock) = 0; // where the next piece to issue begins
    bool all_issued GUARDED_BY(ahead.lock) = false;
    bool ended GUARDED_BY(ahead.lock) = false;     // a piece joined met a failure or the early end
    uint64_t data_from GUARDED_BY(ahead.lock) = 0; // past a hole the pieces found, where data is
    uint32_t value GUARDED_BY(ahead.lock) = 0;
    int error GUARDED_BY(ahead.lock) = 0;
    long blocks GUARDED_BY(ahead.lock) = 0;
};

// Keeps a directory from being freed while it is in use on this thread.
class DirPin {
  public:
    explicit DirPin(AheadDir* dir) REQUIRES(ahead.lock) : dir_(dir) { ++dir_->pins; }
    ~DirPin() REQUIRES(ahead.lock) { --dir_->pins; }
    DirPin(const DirPin&) = delete;
    DirPin& operator=(const DirPin&) = delete;

  private:
    AheadDir* dir_;
};

// read_ahead_state.cpp: telling, the chores, the lives of directories and
// digests, and the files open.
void tell_walk() REQUIRES(ahead.lock);
void wake_one() REQUIRES(ahead.lock);
void wake_all() REQUIRES(ahead.lock);
void close_later(int fd) REQUIRES(ahead.lock);
bool chores_waiting() REQUIRES(ahead.lock);
void do_chores() REQUIRES(ahead.lock);
AheadDir* new_dir(AheadDir* parent, const std::string& name, uint32_t position,
                  bool want_directories);
void add_live(AheadDir* dir) REQUIRES(ahead.lock);
void free_if_unused(AheadDir* dir) REQUIRES(ahead.lock);
void leave_to_walk(AheadDir* dir) REQUIRES(ahead.lock);
void walk_leaves(AheadDir* dir) REQUIRES(ahead.lock);
AheadDigest* new_digest(AheadDir* dir, const std::string& name, uint64_t device, int64_t size)
    REQUIRES(ahead.lock);
void drop_digest(AheadDigest* digest) REQUIRES(ahead.lock);
void free_digest(AheadDigest* digest) REQUIRES(ahead.lock);
void queue_listing(AheadDir* dir) REQUIRES(ahead.lock);
void list_further(AheadDir* dir) REQUIRES(ahead.lock);
void free_everything() REQUIRES(ahead.lock);

// Counted opens and closes of the files the read-ahead reads, within their
// budget; without the lock.
int open_file_ahead(int dir_fd, const char* name);
void close_file_ahead(int fd);

// read_ahead_listing.cpp
// Opens dir when it is still to be opened, then lists one buffer of it.
void work_on_directory(AheadDir* dir) REQUIRES(ahead.lock);
// Stats the piece of a large buffer that is queued first, reading its small
// files too when read_files: false when none is queued.
bool take_stat_task(bool read_files) REQUIRES(ahead.lock);
// The walk, waiting for a listing, stats a piece of one itself: false when
// none is queued. Its small files are left for the walk's own reads, so that
// the window is never kept waiting by them.
bool help_with_stats() REQUIRES(ahead.lock);

// read_ahead_workers.cpp
void worker_main();
// Reads the small file name of dir_fd whole, as the file read itself does.
FileDigest read_small_file(int dir_fd, const char* name, uint64_t device, unsigned char* block);

// read_ahead_threads.cpp
unsigned cpus_allowed();
void grow_descriptor_table(size_t count);
