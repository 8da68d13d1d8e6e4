#include "files/read_ahead.h"

#include "files/directory_search.h"
#include "files/file_contents.h"
#include "files/listing_filter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <list>
#include <memory>
#include <mutex>
#include <sched.h>
#include <set>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The read-ahead's state is guarded by one mutex; the workers make their
// system calls without it. Directories are read ahead in the walk's order
// (each has a key: the positions of its ancestors in their listings), the
// files' contents in the order the walk asked for them, before any directory.
// A large file is read in pieces, a few of them at a time: a piece is issued
// as the one in front of the file's pieces is joined, so that what a file
// holds does not grow with its size.

struct AheadDigest;

namespace {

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
// Threads, the program thread's among them, beyond which more stop helping
// (measured with bench/ on 15 CPUs): reading files' contents on a local file
// system; only listing and stat'ing there, where beyond five workers the
// walk is the slower and more mostly wait for each other; and on FUSE, where
// each call waits for the file system's own threads.
constexpr unsigned READ_AHEAD_LOCAL_THREADS = 8;
constexpr unsigned READ_AHEAD_LISTING_THREADS = 6;
constexpr unsigned READ_AHEAD_WAITING_THREADS = 8;
// How long the walk watches for a result, and an idle worker for work,
// before it sleeps.
constexpr auto WATCH_SPIN = std::chrono::microseconds(50);
// How long the walk waits for a worker between two looks at the window.
constexpr auto WAIT_SLICE = std::chrono::milliseconds(5);

} // namespace

struct AheadDigest {
    AheadDir* dir = nullptr;
    std::string name;
    uint64_t device = 0;
    uint64_t planned = 0;        // the size the listing saw, for the window
    AheadDigest* next = nullptr; // the next of a group of small files read by one task
    enum class State { queued, running, done, by_walk } state = State::queued;
    bool dropped = false; // the walk will not ask for it
    int fd = -1;
    struct stat st {}; // when opened
    // A large file's pieces issued and not yet joined, in the file's order.
    struct Piece {
        uint64_t from = 0;
        uint64_t to = 0; // TO_FILE_END for the last
        bool done = false;
        FoldedRange read;
    };
    std::deque<Piece> pieces;
    size_t first_piece = 0; // the number of the front one
    uint64_t next_from = 0; // where the next piece to issue begins
    bool all_issued = false;
    bool ended = false;     // a piece joined met a failure or the file's early end
    uint64_t data_from = 0; // past a hole the pieces found, where data comes next
    uint32_t value = 0;
    int error = 0;
    long blocks = 0;
};

// Entries in the batches they were listed in, taken from the front. A batch
// is allocated and freed whole, by a worker: the walk only reads it, and
// batches pass from list to list by splicing, which allocates nothing.
using EntryBatch = std::vector<AheadEntry>;
using BatchList = std::list<EntryBatch>;

struct EntryQueue {
    BatchList batches;
    size_t front_taken = 0; // entries of the front batch taken already
    size_t count = 0;       // entries not yet taken

    bool empty() const { return count == 0; }
    void swap(EntryQueue& other) {
        batches.swap(other.batches);
        std::swap(front_taken, other.front_taken);
        std::swap(count, other.count);
    }
    // The k-th entry not yet taken.
    AheadEntry& at(size_t k) {
        k += front_taken;
        for (EntryBatch& batch : batches) {
            if (k < batch.size())
                return batch[k];
            k -= batch.size();
        }
        std::abort();
    }
    // Moves the one batch of one behind these.
    void append(BatchList& one) {
        count += one.front().size();
        batches.splice(batches.end(), one);
    }
    // Moves every batch of other behind these; other is a queue none of whose
    // entries was taken.
    void append_all(EntryQueue& other) {
        batches.splice(batches.end(), other.batches);
        count += other.count;
        other.count = 0;
    }
    // Takes the front entry; it stays where it is until the batch is spent.
    AheadEntry& take() {
        AheadEntry& entry = batches.front()[front_taken++];
        --count;
        return entry;
    }
    // Moves the batches all of whose entries were taken to spent.
    void drop_spent(BatchList* spent) {
        while (!batches.empty() && front_taken == batches.front().size()) {
            spent->splice(spent->end(), batches, batches.begin());
            front_taken = 0;
        }
    }
};

struct AheadDir {
    AheadDir* live_prev = nullptr; // the list of every live one
    AheadDir* live_next = nullptr;
    AheadDir* parent = nullptr; // until opened: the directory it is opened from
    std::string name;
    std::vector<uint32_t> key;
    uint64_t seq = 0; // ties of equal keys: the order found
    bool want_directories = false;
    int fd = -1;
    int spare_fd = -1; // opened by the worker for the walk's search, the walk's once taken
    enum class Open { waiting, opening, by_walk, opened } open = Open::waiting;
    struct stat st {};
    EntryQueue entries; // listed, not yet taken by the walk
    // Taken by the walk, a batch at a time; the walk's own, without the lock.
    EntryQueue taken;
    BatchList spent;           // the walk's, freed by a worker
    uint32_t listed_count = 0; // entries listed so far, for the children's keys
    bool listed = false;
    int error = 0;
    bool queued = false;
    bool parked = false;
    bool busy = false;
    bool walk_gone = false; // the walk will not (or no longer) take from it
    bool walk_waiting = false;
    size_t unopened_children = 0;
    size_t digests_pending = 0;
    size_t digest_cursor = 0; // the entries of taken before it were offered for read-ahead
};

namespace {

struct KeyOrder {
    bool operator()(const AheadDir* a, const AheadDir* b) const {
        if (a->key != b->key)
            return a->key < b->key;
        return a->seq < b->seq;
    }
};

struct OwnFile {
    dev_t dir_device;
    ino_t dir_inode;
    std::string name;
    dev_t device;
    ino_t inode;
};

struct DigestTask {
    AheadDigest* digest;
    size_t piece; // its number; OPEN_FILE: open the file (each of its group), read its first piece
};
constexpr size_t OPEN_FILE = SIZE_MAX;

// Small files are read a group to a task, so that the lock is taken and a
// worker woken once per group rather than once per file.
constexpr size_t GROUP_FILES = 16;
constexpr uint64_t GROUP_BYTES = 4 * FILE_READ_BLOCK;

// Whether a thread that waits may spin: only where a CPU is left over for it,
// so that on a small machine a spinning walk never keeps a worker from its
// CPU. Set before the workers start.
bool spinning = false;

void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Watches counter, where spinning is allowed, until it moves on from seen or
// for about as long as waking a sleeping thread takes.
void watch(const std::atomic<uint64_t>& counter, uint64_t seen) {
    const auto until = std::chrono::steady_clock::now() + WATCH_SPIN;
    for (int i = 1; spinning && counter.load(std::memory_order_acquire) == seen; ++i) {
        cpu_pause();
        if (i % 64 == 0 && std::chrono::steady_clock::now() > until)
            break;
    }
}

// The lock is held for a few microseconds at a time. A thread that finds it
// taken watches it for about as long before it sleeps: sleeping and being
// woken costs more than that, the more so on a busy machine. It watches
// without writing, so the holder's cache line is not pulled away from it.
class SpinningMutex {
  public:
    void lock() {
        int expected = 0;
        if (state_.compare_exchange_strong(expected, 1, std::memory_order_acquire))
            return;
        for (int i = 0; spinning && i < LOCK_SPINS; ++i) {
            if (state_.load(std::memory_order_relaxed) == 0) {
                expected = 0;
                if (state_.compare_exchange_weak(expected, 1, std::memory_order_acquire))
                    return;
            }
            cpu_pause();
        }
        // 2: taken, and someone may sleep on it.
        while (state_.exchange(2, std::memory_order_acquire) != 0)
            state_.wait(2, std::memory_order_relaxed);
    }
    bool try_lock() {
        int expected = 0;
        return state_.compare_exchange_strong(expected, 1, std::memory_order_acquire);
    }
    void unlock() {
        if (state_.exchange(0, std::memory_order_release) == 2)
            state_.notify_one();
    }

  private:
    static constexpr int LOCK_SPINS = 2000;
    std::atomic<int> state_{0};
};

SpinningMutex lock_;
// Idle workers watch work_seq, which each new piece of work counts, and sleep
// on it after a while: so that telling them, mostly done by the walk, is a
// plain write rather than a system call while they watch.
std::atomic<uint64_t> work_seq{0};
std::atomic<size_t> sleeping_workers{0};
std::condition_variable_any result_ready;
std::vector<std::thread> workers;
bool active = false;
bool stopping = false;
size_t busy_workers = 0;
size_t idle_workers = 0;
bool walk_waits = false;           // the walk waits for a result
std::atomic<uint64_t> results{0};  // counts the results told, for the walk to watch
std::atomic<bool> dropping{false}; // a cancel was seen: no more is read ahead

bool recursion_on = true;
bool root_known = false;
dev_t root_device = 0;
ContentDigest digest_fns{};
bool digests_on = false;
int (*wanted_file)(const std::string& path) = nullptr;
bool (*cancel_seen)() = nullptr;
void (*pump_aside)() = nullptr;
std::vector<OwnFile> own_files;

std::set<AheadDir*, KeyOrder> to_open;
std::set<AheadDir*, KeyOrder> to_list;
std::vector<AheadDir*> parked;
std::deque<DigestTask> digest_tasks;
size_t entries_buffered = 0;
size_t directory_fds = 0;
size_t directory_budget = 0;
std::atomic<size_t> digests_out{0}; // read without the lock to see whether the window has room
uint64_t digest_bytes_out = 0;
size_t digest_window = 0;
// Files held open by the read-ahead: at most digest_window, whichever
// reads hold them (a listing's small files, the window's, a dropped one
// still being read). Counted without the lock, by the open itself.
std::atomic<size_t> files_open{0};
size_t piece_window = 0;     // pieces of one file issued and not yet joined, at most
size_t pieces_held = 0;      // over all files
size_t pieces_held_peak = 0; // since the read-ahead began
std::atomic<uint64_t> found_seq{0};
AheadDir* live_dirs = nullptr;      // every live one, freed at the end at the latest
std::set<AheadDigest*> all_digests; // the same
// Closing a directory and freeing its read-ahead are left to the workers, so
// that the walk, which mostly ends a directory's read-ahead, spends no system
// call on it. Counted in directory_fds until closed.
std::vector<int> fds_to_close;
std::vector<AheadDir*> dirs_to_free;
BatchList batches_to_free;
constexpr size_t CHORES_BEFORE_WAKING = 64;

using Guard = std::unique_lock<SpinningMutex>;

// The walk is told of a result only while it waits for one, and a worker of
// new work only while one is idle: each telling costs a system call.
void tell_walk() {
    results.fetch_add(1, std::memory_order_release);
    if (walk_waits)
        result_ready.notify_one();
}

void wake_workers(bool all = true) {
    if (!idle_workers)
        return;
    work_seq.fetch_add(1);
    if (!sleeping_workers.load())
        return;
    if (all)
        work_seq.notify_all();
    else
        work_seq.notify_one();
}

void wake_worker() {
    wake_workers(false);
}

// An idle worker's wait, without the lock, until work_seq moves on from seen.
void wait_for_work(uint64_t seen) {
    watch(work_seq, seen);
    sleeping_workers.fetch_add(1);
    while (work_seq.load() == seen)
        work_seq.wait(seen);
    sleeping_workers.fetch_sub(1);
}

void close_later(int fd) {
    fds_to_close.push_back(fd);
    // At the budget, the close is what lets the next directory be opened.
    if (fds_to_close.size() % CHORES_BEFORE_WAKING == 0 || directory_fds + 2 > directory_budget)
        wake_worker();
}

// Opens the file name of dir_fd as the file read itself opens it (no link
// followed, no waiting on a FIFO) while the read-ahead's files are within
// their budget; beyond it, fails as a full descriptor table does (EMFILE),
// and the walk reads the file itself. Without the lock.
int open_file_ahead(int dir_fd, const char* name) {
    if (files_open.fetch_add(1) >= digest_window) {
        files_open.fetch_sub(1);
        errno = EMFILE;
        return -1;
    }
    const int fd = open_listed_at(dir_fd, name);
    if (fd < 0)
        files_open.fetch_sub(1);
    return fd;
}

void close_file_ahead(int fd) {
    close(fd);
    files_open.fetch_sub(1);
}

void add_live(AheadDir* dir) {
    dir->live_next = live_dirs;
    if (live_dirs)
        live_dirs->live_prev = dir;
    live_dirs = dir;
}

void free_dir(AheadDir* dir) {
    if (dir->live_prev)
        dir->live_prev->live_next = dir->live_next;
    else
        live_dirs = dir->live_next;
    if (dir->live_next)
        dir->live_next->live_prev = dir->live_prev;
    dirs_to_free.push_back(dir);
}

// The walk's spent batches go to a worker to be freed.
void hand_spent(AheadDir* dir) {
    batches_to_free.splice(batches_to_free.end(), dir->spent);
}

// Closes and frees what was left to the workers. Called with the lock held,
// which it gives up meanwhile.
void do_chores(Guard& held) {
    // Swapped with the lists, so that what they grew to is kept for them.
    static thread_local std::vector<int> fds;
    static thread_local std::vector<AheadDir*> dirs;
    BatchList batches;
    fds.swap(fds_to_close);
    dirs.swap(dirs_to_free);
    batches.swap(batches_to_free);
    held.unlock();
    for (const int fd : fds)
        close(fd);
    for (AheadDir* dir : dirs)
        delete dir;
    batches.clear();
    held.lock();
    const size_t closed = fds.size();
    fds.clear();
    dirs.clear();
    directory_fds -= closed;
    if (closed)
        wake_workers();
}

void drop_entries(AheadDir* dir);

// Closes dir's descriptor, and frees it, once nothing can use it any more.
void settle(AheadDir* dir) {
    if (dir->busy || !dir->walk_gone || dir->unopened_children || dir->digests_pending)
        return;
    if (dir->open == AheadDir::Open::waiting || dir->open == AheadDir::Open::opening)
        return;
    if (dir->fd >= 0) {
        close_later(dir->fd);
        dir->fd = -1;
    }
    if (dir->spare_fd >= 0) {
        close_later(dir->spare_fd);
        dir->spare_fd = -1;
    }
    if (dir->queued) {
        to_list.erase(dir);
        dir->queued = false;
    }
    if (dir->parked) {
        parked.erase(std::find(parked.begin(), parked.end(), dir));
        dir->parked = false;
    }
    free_dir(dir);
}

// dir, still to be opened, is left for the walk to open itself.
void leave_to_walk(AheadDir* dir) {
    dir->open = AheadDir::Open::by_walk;
    if (AheadDir* parent = dir->parent) {
        dir->parent = nullptr;
        --parent->unopened_children;
        settle(parent);
    }
}

// The walk will not take from dir: nor from the directories listed in it.
void abandon(AheadDir* dir) {
    dir->walk_gone = true;
    ++dir->digests_pending; // kept while its entries go
    drop_entries(dir);
    --dir->digests_pending;
    if (dir->open == AheadDir::Open::waiting) {
        to_open.erase(dir);
        leave_to_walk(dir);
    }
    settle(dir);
}

void drop_digest(AheadDigest* digest) {
    --digests_out;
    digest_bytes_out -= digest->planned;
    if (digest->state == AheadDigest::State::queued ||
        digest->state == AheadDigest::State::running) {
        digest->dropped = true;
        return;
    }
    AheadDir* dir = digest->dir;
    all_digests.erase(digest);
    delete digest;
    --dir->digests_pending;
    settle(dir);
}

void drop_entries(AheadDir* dir) {
    entries_buffered -= dir->entries.count;
    EntryQueue entries;
    entries.swap(dir->taken);
    entries.append_all(dir->entries);
    dir->digest_cursor = 0;
    hand_spent(dir);
    while (!entries.empty()) {
        entries.drop_spent(&batches_to_free);
        AheadEntry& entry = entries.take();
        if (entry.digest)
            drop_digest(entry.digest);
        if (entry.child)
            abandon(entry.child);
    }
    entries.drop_spent(&batches_to_free);
}

void queue_listing(AheadDir* dir) {
    if (dir->queued || dir->listed || dir->walk_gone)
        return;
    if (dir->parked) {
        parked.erase(std::find(parked.begin(), parked.end(), dir));
        dir->parked = false;
    }
    dir->queued = true;
    to_list.insert(dir);
    if (!dir->busy)
        wake_worker();
}

// Lists dir further now, or once the walk has taken enough of what is listed.
void list_further(AheadDir* dir) {
    if (dir->listed || dir->walk_gone || dir->queued || dir->parked)
        return;
    if (entries_buffered >= ENTRY_WINDOW && !dir->walk_waiting) {
        dir->parked = true;
        parked.push_back(dir);
        return;
    }
    queue_listing(dir);
}

// A directory's read-ahead, not yet live: made by the worker that lists its
// parent, without the lock.
AheadDir* new_dir(AheadDir* parent, const std::string& name, uint32_t position,
                  bool want_directories) {
    auto* dir = new AheadDir;
    dir->parent = parent;
    dir->name = name;
    if (parent) {
        dir->key.reserve(std::min(parent->key.size() + 1, KEY_LEVELS));
        dir->key = parent->key;
        if (dir->key.size() < KEY_LEVELS)
            dir->key.push_back(position);
    }
    dir->seq = found_seq.fetch_add(1, std::memory_order_relaxed);
    dir->want_directories = want_directories;
    return dir;
}

bool is_own(const struct stat& dir, const char* name) {
    for (const OwnFile& own : own_files)
        if (own.dir_device == dir.st_dev && own.dir_inode == dir.st_ino && own.name == name)
            return true;
    return false;
}

bool is_own_file(const struct stat& st) {
    for (const OwnFile& own : own_files)
        if (own.device == st.st_dev && own.inode == st.st_ino)
            return true;
    return false;
}

// One buffer of the listing of dir (open as fd), the entries passed through
// the tests of the search. Without the lock.
void list_once(AheadDir* dir, int fd, std::vector<AheadEntry>* batch, int* error, bool* end) {
    alignas(8) static thread_local char records[LISTING_BUFFER];
    ssize_t got;
    do
        got = getdents64(fd, records, sizeof records);
    while (got < 0 && errno == EINTR);
    if (got <= 0) {
        if (got < 0)
            *error = errno;
        *end = true;
        return;
    }
    const bool want_directories = dir->want_directories;
    for (size_t at = 0; at < static_cast<size_t>(got);) {
        const char* record = records + at;
        unsigned short length;
        unsigned char type;
        std::memcpy(&length, record + offsetof(dirent64, d_reclen), sizeof length);
        std::memcpy(&type, record + offsetof(dirent64, d_type), sizeof type);
        at += length;
        const char* name = record + offsetof(dirent64, d_name);
        const size_t name_length = std::strlen(name);
        if (listing_passes_over(name, name_length, type, want_directories))
            continue;
        AheadEntry entry;
        entry.name.assign(name, name_length);
        if (is_own(dir->st, name)) {
            entry.own = true;
            batch->push_back(std::move(entry));
            continue;
        }
        struct stat st;
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                *error = errno;
            continue;
        }
        if (!walk_visits(st, want_directories, root_known, root_device))
            continue;
        entry.own = is_own_file(st);
        entry.mode = st.st_mode;
        entry.mtime = st.st_mtime;
        entry.size = st.st_size;
        entry.device = st.st_dev;
        entry.inode = st.st_ino;
        batch->push_back(std::move(entry));
    }
}

// Reads the file open_listed_file opened whole, and gives its descriptor
// back. Without the lock.
FileDigest read_opened_file(const ListedFile& file, unsigned char* block) {
    const FoldedRange whole = fold_contents(file.fd, file.st, 0, TO_FILE_END, digest_fns, block);
    close_file_ahead(file.fd);
    FileDigest read;
    read.done = true;
    read.value = whole.value;
    read.error = whole.error;
    read.blocks = whole.blocks;
    return read;
}

// Reads the small file name of dir_fd whole, as the file read itself reads
// it: no link followed, no waiting on a FIFO, only a regular file on the
// device the listing saw. Not done when no descriptor was to be had: the walk
// reads it itself. Without the lock.
FileDigest read_small_file(int dir_fd, const char* name, uint64_t device, unsigned char* block) {
    FileDigest read;
    ListedFile file;
    const ListedOpen opened =
        open_listed_file(dir_fd, name, &device, &file, open_file_ahead, close_file_ahead);
    if (opened == ListedOpen::no_descriptor)
        return read;
    if (opened != ListedOpen::readable) {
        read.done = true;
        read.error = file.error;
        return read;
    }
    return read_opened_file(file, block);
}

// Reads the small files of a buffer of a listing, in its order: so a walk of
// many small files takes each one's digest with its entry, with no lock taken
// and no wait of its own. Without the lock.
void read_small_files(int dir_fd, std::vector<AheadEntry>* batch) {
    static thread_local std::unique_ptr<unsigned char[]> block;
    uint64_t bytes = 0;
    for (AheadEntry& entry : *batch) {
        if (entry.own || !S_ISREG(entry.mode) || entry.size > SMALL_FILE)
            continue;
        if (bytes >= LISTING_BYTES || dropping.load(std::memory_order_relaxed))
            break;
        bytes += static_cast<uint64_t>(entry.size);
        if (!block)
            block.reset(new unsigned char[FILE_READ_BLOCK]);
        entry.read = read_small_file(dir_fd, entry.name.c_str(), entry.device, block.get());
    }
}

// Opens dir from its parent when it is still to be opened, then lists one
// buffer of it. Called with the lock held, which it gives up meanwhile.
void work_on_directory(Guard& held, AheadDir* dir) {
    dir->busy = true;
    if (dir->open == AheadDir::Open::waiting) {
        dir->open = AheadDir::Open::opening;
        AheadDir* parent = dir->parent;
        const int parent_fd = parent->fd;
        directory_fds += 2; // with the spare for the walk's search
        held.unlock();
        const int fd =
            openat(parent_fd, dir->name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        struct stat st {};
        const bool stat_ok = fd >= 0 && fstat(fd, &st) == 0;
        const int spare_fd = stat_ok ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
        held.lock();
        if (spare_fd >= 0)
            dir->spare_fd = spare_fd;
        else
            --directory_fds;
        dir->parent = nullptr;
        --parent->unopened_children;
        settle(parent);
        if (fd < 0 || !stat_ok || !S_ISDIR(st.st_mode) ||
            (root_known && st.st_dev != root_device)) {
            if (fd >= 0)
                close_later(fd);
            else
                --directory_fds;
            if (dir->spare_fd >= 0)
                close_later(dir->spare_fd);
            dir->spare_fd = -1;
        }
        // Whatever else than a directory of the walk's file system the worker
        // found, the walk finds for itself.
        if (fd >= 0 && stat_ok && S_ISDIR(st.st_mode) &&
            (!root_known || st.st_dev == root_device)) {
            dir->open = AheadDir::Open::opened;
            dir->fd = fd;
            dir->st = st;
        } else {
            dir->open = AheadDir::Open::by_walk;
        }
        tell_walk();
        if (dir->open != AheadDir::Open::opened) {
            dir->listed = true;
            dir->busy = false;
            settle(dir);
            return;
        }
        if (entries_buffered >= ENTRY_WINDOW && !dir->walk_waiting) {
            dir->busy = false;
            list_further(dir);
            settle(dir);
            return;
        }
    }
    if (dir->walk_gone) {
        dir->busy = false;
        settle(dir);
        return;
    }
    int error = 0;
    bool end = false;
    const int fd = dir->fd;
    held.unlock();
    BatchList batch(1);
    EntryBatch& entries = batch.front();
    list_once(dir, fd, &entries, &error, &end);
    if (digests_on && !wanted_file)
        read_small_files(fd, &entries);
    // Only the worker that lists dir counts its entries.
    size_t children = 0;
    for (AheadEntry& entry : entries) {
        const uint32_t position = dir->listed_count++;
        if (recursion_on && S_ISDIR(entry.mode) && !entry.own) {
            entry.child = new_dir(dir, entry.name, position, dir->want_directories);
            ++children;
        }
    }
    held.lock();
    dir->busy = false;
    if (error)
        dir->error = error;
    dir->listed = end;
    if (dir->walk_gone) {
        for (AheadEntry& entry : entries)
            delete entry.child;
        batches_to_free.splice(batches_to_free.end(), batch);
    } else {
        for (AheadEntry& entry : entries) {
            if (entry.child) {
                add_live(entry.child);
                ++dir->unopened_children;
                to_open.insert(entry.child);
            }
        }
        entries_buffered += entries.size();
        if (entries.empty())
            batches_to_free.splice(batches_to_free.end(), batch);
        else
            dir->entries.append(batch);
        list_further(dir);
    }
    tell_walk();
    // This worker takes the first new directory itself; others, the rest.
    if (children > 1)
        wake_workers();
    settle(dir);
}

void finish_digest(AheadDigest* digest) {
    if (digest->fd >= 0)
        close_file_ahead(digest->fd);
    digest->fd = -1;
    digest->state = AheadDigest::State::done;
    if (digest->dropped) {
        AheadDir* dir = digest->dir;
        all_digests.erase(digest);
        delete digest;
        --dir->digests_pending;
        settle(dir);
    }
    tell_walk();
}

// Finishes a file read whole with what the read gave.
void finish_with(AheadDigest* digest, const FileDigest& read) {
    digest->value = read.value;
    digest->error = read.error;
    digest->blocks = read.blocks;
    finish_digest(digest);
}

// Issues the next piece of a large file. Where the pieces found a hole that
// spans whole pieces, those pieces are issued at once, done as their zeros
// fold. Else the piece is a task for a worker: ahead of every other task but
// the *queued ones issued just before it. The last piece reads on to the
// file's end.
void issue_piece(AheadDigest* digest, size_t* queued) {
    AheadDigest::Piece piece;
    piece.from = digest->next_from;
    const uint64_t size = static_cast<uint64_t>(digest->st.st_size);
    const uint64_t hole_end = std::min(digest->data_from, size) / FILE_READ_BLOCK * FILE_READ_BLOCK;
    if (hole_end >= piece.from + DIGEST_PIECE) {
        piece.to = hole_end;
        piece.done = true;
        piece.read.value = digest_fns.zeros(0, hole_end - piece.from);
        piece.read.length = hole_end - piece.from;
    } else if (piece.from + DIGEST_PIECE < size) {
        piece.to = piece.from + DIGEST_PIECE;
    } else {
        piece.to = TO_FILE_END;
        digest->all_issued = true;
    }
    digest->next_from = piece.to;
    if (!piece.done) {
        const DigestTask task{digest, digest->first_piece + digest->pieces.size()};
        digest_tasks.insert(digest_tasks.begin() + static_cast<ptrdiff_t>((*queued)++), task);
    }
    digest->pieces.push_back(piece);
    pieces_held_peak = std::max(pieces_held_peak, ++pieces_held);
}

// Joins the pieces of a large file that are done, in the file's order, as one
// read from the start would have folded them: up to the first that met a
// failure or the file's early end. Issues more while the file has room for
// them and is still wanted, and finishes it once every piece issued is
// joined. The number of tasks queued.
size_t join_and_issue(AheadDigest* digest) {
    size_t queued = 0;
    for (;;) {
        while (!digest->pieces.empty() && digest->pieces.front().done) {
            const FoldedRange& read = digest->pieces.front().read;
            if (!digest->ended) {
                digest->value = digest->first_piece == 0
                                    ? read.value
                                    : digest_fns.join(digest->value, read.value, read.length);
                digest->blocks += read.blocks;
                digest->error = read.error;
                digest->ended = read.error != 0 || read.short_end;
            }
            digest->pieces.pop_front();
            ++digest->first_piece;
            --pieces_held;
        }
        if (digest->ended || digest->all_issued || digest->dropped || stopping ||
            digest->pieces.size() >= piece_window)
            break;
        issue_piece(digest, &queued);
    }
    if (digest->pieces.empty())
        finish_digest(digest);
    return queued;
}

// Reads a piece of a large file, without the lock meanwhile.
void work_on_piece(Guard& held, AheadDigest* digest, size_t number, unsigned char* block) {
    const AheadDigest::Piece& piece = digest->pieces[number - digest->first_piece];
    const uint64_t from = piece.from;
    const uint64_t to = piece.to;
    const int fd = digest->fd;
    const struct stat st = digest->st;
    held.unlock();
    const FoldedRange read = fold_contents(fd, st, from, to, digest_fns, block);
    held.lock();
    AheadDigest::Piece& done = digest->pieces[number - digest->first_piece];
    done.read = read;
    done.done = true;
    digest->data_from = std::max(digest->data_from, read.data_after);
    if (join_and_issue(digest))
        wake_workers();
}

void work_on_digest(Guard& held, DigestTask task, unsigned char* block) {
    AheadDigest* digest = task.digest;
    if (task.piece != OPEN_FILE) {
        work_on_piece(held, digest, task.piece, block);
        return;
    }
    if (digest->dropped) {
        digest->state = AheadDigest::State::done;
        finish_digest(digest);
        return;
    }
    digest->state = AheadDigest::State::running;
    const int dir_fd = digest->dir->fd;
    held.unlock();
    // As the file read itself opens it: only a regular file on the device
    // the listing saw.
    ListedFile file;
    const ListedOpen opened = open_listed_file(dir_fd, digest->name.c_str(), &digest->device, &file,
                                               open_file_ahead, close_file_ahead);
    if (opened == ListedOpen::readable &&
        static_cast<uint64_t>(file.st.st_size) < 2 * DIGEST_PIECE) {
        const FileDigest read = read_opened_file(file, block);
        held.lock();
        finish_with(digest, read);
        return;
    }
    held.lock();
    if (opened == ListedOpen::no_descriptor) {
        digest->state = AheadDigest::State::by_walk;
        if (digest->dropped)
            finish_digest(digest);
        tell_walk();
        return;
    }
    if (opened != ListedOpen::readable) {
        digest->error = file.error;
        finish_digest(digest);
        return;
    }
    // A large file: its first pieces go first to the workers, the first one
    // here.
    digest->fd = file.fd;
    digest->st = file.st;
    // Dropped meanwhile, it is finished at once.
    if (join_and_issue(digest) == 0)
        return;
    digest_tasks.pop_front();
    wake_workers();
    work_on_piece(held, digest, 0, block);
}

// Reads a group of small files whole, one after the other, without the lock.
void work_on_group(Guard& held, AheadDigest* head, unsigned char* block) {
    struct Member {
        AheadDigest* digest;
        int dir_fd;
        bool skip;
        FileDigest read;
    };
    std::vector<Member> members;
    for (AheadDigest* digest = head; digest; digest = digest->next) {
        digest->state = AheadDigest::State::running;
        Member member{};
        member.digest = digest;
        member.dir_fd = digest->dir->fd;
        member.skip = digest->dropped;
        members.push_back(member);
    }
    held.unlock();
    for (Member& member : members) {
        if (!member.skip)
            member.read = read_small_file(member.dir_fd, member.digest->name.c_str(),
                                          member.digest->device, block);
    }
    held.lock();
    for (Member& member : members) {
        AheadDigest* digest = member.digest;
        if (!member.skip && !member.read.done && !digest->dropped) {
            digest->state = AheadDigest::State::by_walk;
            continue;
        }
        finish_with(digest, member.read);
    }
    tell_walk();
}

void worker_main() {
    std::unique_ptr<unsigned char[]> block;
    Guard held(lock_);
    for (;;) {
        AheadDir* dir = nullptr;
        while (!stopping && !dir) {
            if (!fds_to_close.empty() || !dirs_to_free.empty() || !batches_to_free.empty()) {
                do_chores(held);
                continue;
            }
            if (!digest_tasks.empty())
                break;
            const bool can_open = !to_open.empty() && directory_fds + 2 <= directory_budget;
            AheadDir* list = to_list.empty() ? nullptr : *to_list.begin();
            AheadDir* open = can_open ? *to_open.begin() : nullptr;
            if (list && (!open || KeyOrder{}(list, open))) {
                to_list.erase(to_list.begin());
                list->queued = false;
                dir = list;
            } else if (open) {
                to_open.erase(to_open.begin());
                dir = open;
            } else {
                ++idle_workers;
                const uint64_t seen = work_seq.load();
                held.unlock();
                wait_for_work(seen);
                held.lock();
                --idle_workers;
            }
        }
        if (stopping)
            break;
        ++busy_workers;
        if (dir) {
            work_on_directory(held, dir);
        } else {
            const DigestTask task = digest_tasks.front();
            digest_tasks.pop_front();
            if (!block) {
                held.unlock();
                block.reset(new unsigned char[FILE_READ_BLOCK]);
                held.lock();
            }
            if (task.piece == OPEN_FILE && task.digest->next)
                work_on_group(held, task.digest, block.get());
            else
                work_on_digest(held, task, block.get());
        }
        --busy_workers;
        tell_walk();
    }
}

// Waits for done() while the window keeps pumping; each look at the window is
// no step of the classic loop. After a cancel, the work queued ahead of the
// walk is dropped, but for what keep still needs.
template <typename Done> void wait_pumping(Guard& held, Done done, AheadDigest* keep = nullptr) {
    bool dropped = false;
    while (!done()) {
        // A result is often a few microseconds away: watched for that long
        // before the walk sleeps, since being woken takes longer.
        const uint64_t seen = results.load(std::memory_order_acquire);
        held.unlock();
        watch(results, seen);
        held.lock();
        if (done())
            break;
        walk_waits = true;
        result_ready.wait_for(held, WAIT_SLICE);
        walk_waits = false;
        if (done())
            break;
        held.unlock();
        if (pump_aside)
            pump_aside();
        const bool cancelled = cancel_seen && cancel_seen();
        held.lock();
        if (cancelled && !dropped) {
            dropped = true;
            dropping = true;
            // The files begun finish their pieces; the others are left to
            // the walk, which reads no more of them.
            std::deque<DigestTask> kept;
            for (const DigestTask& task : digest_tasks) {
                bool begun = task.piece != OPEN_FILE;
                for (AheadDigest* digest = task.digest; digest && !begun; digest = digest->next)
                    begun = digest == keep;
                if (begun) {
                    kept.push_back(task);
                    continue;
                }
                for (AheadDigest* digest = task.digest; digest; digest = digest->next)
                    digest->state = AheadDigest::State::by_walk;
            }
            digest_tasks.swap(kept);
            for (AheadDir* dir : to_open)
                leave_to_walk(dir);
            to_open.clear();
            for (AheadDir* dir : to_list)
                dir->queued = false;
            to_list.clear();
        }
    }
}

// Makes the descriptor table hold count more descriptors than are open now,
// before the workers start. A table that grows in a process of several
// threads waits for every CPU to pass a quiescent point, 10 to 20 ms: a
// worker that met it each time the read-ahead's descriptors doubled held the
// walk up for that long.
void grow_descriptor_table(size_t count) {
    const int base = open("/", O_PATH | O_CLOEXEC);
    if (base < 0)
        return;
    rlimit limit;
    size_t highest = static_cast<size_t>(base) + count;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        highest = std::min<size_t>(highest, limit.rlim_cur - 1);
    const int at =
        fcntl(base, F_DUPFD_CLOEXEC, static_cast<int>(std::min<size_t>(highest, INT_MAX)));
    if (at >= 0)
        close(at);
    close(base);
}

unsigned cpus_allowed() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
}

} // namespace

unsigned read_ahead_threads(const char* dir, bool digests) {
    if (const char* given = std::getenv("KORVALIN_THREADS")) {
        char* end;
        const long count = std::strtol(given, &end, 10);
        if (end != given && *end == '\0' && count >= 1)
            return static_cast<unsigned>(std::min(count, 64L));
    }
    const unsigned cpus = cpus_allowed();
    if (cpus < 2)
        return 1;
    // Where each call is a round trip (FUSE, network file systems), threads
    // mostly wait, and more of them keep more calls on their way.
    struct statfs fs;
    if (dir && statfs(dir, &fs) == 0) {
        switch (static_cast<unsigned long>(fs.f_type)) {
        case FUSE_SUPER_MAGIC:
        case NFS_SUPER_MAGIC:
        case SMB_SUPER_MAGIC:
        case 0xFF534D42: // CIFS
        case 0xFE534D42: // SMB2
        case 0x00C36400: // Ceph
        case CODA_SUPER_MAGIC:
        case 0x6B414653: // AFS
            return std::min(std::max(cpus, READ_AHEAD_WAITING_THREADS),
                            2 * READ_AHEAD_WAITING_THREADS);
        default:
            break;
        }
    }
    // On a local disk with two CPUs the walk and one worker only take turns:
    // measured, a large file's checksum came out 5 % slower than alone.
    if (cpus <= 2)
        return 1;
    return std::min(cpus, digests ? READ_AHEAD_LOCAL_THREADS : READ_AHEAD_LISTING_THREADS);
}

void read_ahead_begin(const char* dir, bool recursion, const ContentDigest* digest,
                      int (*wanted)(const std::string& path), bool (*cancelled)(), void (*pump)()) {
    read_ahead_end();
    const unsigned threads = read_ahead_threads(dir, digest != nullptr);
    // The read-ahead's descriptors come out of the searches' room, which
    // leaves the walk what it keeps free besides (the file it reads, the
    // window system's): a quarter for directories ahead, as many for files
    // being read. The searches keep the other half, never fewer than the two
    // a walk needs. Where a quarter is too few to be of use, the walk goes on
    // alone, as the sequential walk it is.
    const size_t room = walk_descriptor_room();
    if (threads < 2 || room / 4 < LEAST_DIRECTORY_DESCRIPTORS)
        return;
    struct stat st;
    root_known = dir && stat(dir, &st) == 0;
    root_device = root_known ? st.st_dev : 0;
    recursion_on = recursion;
    digests_on = digest != nullptr;
    if (digest)
        digest_fns = *digest;
    wanted_file = wanted;
    cancel_seen = cancelled;
    pump_aside = pump;
    directory_budget = std::min(DIRECTORY_DESCRIPTORS, room / 4);
    digest_window = std::min<size_t>(DIGEST_WINDOW_PER_WORKER * threads, room / 4);
    grow_descriptor_table(directory_budget + digest_window);
    piece_window = PIECES_PER_THREAD * threads;
    pieces_held = pieces_held_peak = 0;
    stopping = false;
    dropping = false;
    active = true;
    spinning = cpus_allowed() > threads;
    // The program thread is one of them.
    for (unsigned i = 1; i < threads; ++i)
        workers.emplace_back(worker_main);
}

void read_ahead_own_file(const char* path) {
    struct stat st;
    if (!path || lstat(path, &st) != 0)
        return;
    std::string dir = path;
    const size_t slash = dir.rfind('/');
    const std::string name = slash == std::string::npos ? dir : dir.substr(slash + 1);
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    struct stat dir_st;
    if (stat(dir.c_str(), &dir_st) != 0)
        return;
    own_files.push_back({dir_st.st_dev, dir_st.st_ino, name, st.st_dev, st.st_ino});
}

void read_ahead_end() {
    Guard held(lock_);
    if (active) {
        stopping = true;
        dropping = true;
        digest_tasks.clear();
        work_seq.fetch_add(1);
        work_seq.notify_all();
        // A worker stuck on a hung file system keeps the run from ending, but
        // never the window from answering.
        wait_pumping(held, [] { return busy_workers == 0; });
        held.unlock();
        for (std::thread& worker : workers)
            worker.join();
        held.lock();
        workers.clear();
    }
    while (AheadDir* dir = live_dirs) {
        live_dirs = dir->live_next;
        if (dir->fd >= 0)
            close(dir->fd);
        if (dir->spare_fd >= 0)
            close(dir->spare_fd);
        delete dir;
    }
    batches_to_free.clear();
    for (const int fd : fds_to_close)
        close(fd);
    fds_to_close.clear();
    for (AheadDir* dir : dirs_to_free)
        delete dir;
    dirs_to_free.clear();
    for (AheadDigest* digest : all_digests) {
        if (digest->fd >= 0)
            close_file_ahead(digest->fd);
        delete digest;
    }
    all_digests.clear();
    to_open.clear();
    to_list.clear();
    parked.clear();
    own_files.clear();
    entries_buffered = directory_fds = 0;
    digests_out = 0;
    digest_bytes_out = 0;
    pieces_held = 0;
    active = false;
    stopping = false;
    digests_on = false;
    wanted_file = nullptr;
    cancel_seen = nullptr;
    pump_aside = nullptr;
}

bool read_ahead_active() {
    return active;
}

size_t read_ahead_pieces_peak() {
    Guard held(lock_);
    return pieces_held_peak;
}

size_t read_ahead_descriptors() {
    return active ? directory_budget + digest_window : 0;
}

AheadDir* ahead_start(int fd, const struct stat& st, bool want_directories) {
    const int own_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own_fd < 0)
        return nullptr;
    Guard held(lock_);
    AheadDir* dir = new_dir(nullptr, "", 0, want_directories);
    add_live(dir);
    dir->fd = own_fd;
    dir->st = st;
    dir->open = AheadDir::Open::opened;
    ++directory_fds;
    queue_listing(dir);
    return dir;
}

AheadOpened ahead_enter(AheadDir* child, int* fd, struct stat* st) {
    Guard held(lock_);
    if (child->open == AheadDir::Open::waiting) {
        // Not begun: the walk opens it itself, at once.
        abandon(child);
        return AheadOpened::by_walk;
    }
    child->walk_waiting = true;
    wait_pumping(held, [child] { return child->open != AheadDir::Open::opening; });
    child->walk_waiting = false;
    *fd = -1;
    if (child->open == AheadDir::Open::opened) {
        *fd = child->spare_fd;
        if (*fd >= 0)
            --directory_fds;
        else
            *fd = fcntl(child->fd, F_DUPFD_CLOEXEC, 0);
        child->spare_fd = -1;
    }
    if (*fd < 0) {
        abandon(child);
        return AheadOpened::by_walk;
    }
    *st = child->st;
    return AheadOpened::opened;
}

namespace {

// Moves what dir's listing holds now to the walk's side, waiting for at least
// one entry while the listing goes on. False at the listing's end.
bool take_batch(AheadDir* dir, int* error) {
    Guard held(lock_);
    if (dir->entries.empty() && !dir->listed) {
        dir->walk_waiting = true;
        if (dir->parked || (!dir->queued && !dir->busy))
            queue_listing(dir);
        wait_pumping(held, [dir] { return !dir->entries.empty() || dir->listed; });
        dir->walk_waiting = false;
    }
    hand_spent(dir);
    if (dir->entries.empty()) {
        *error = dir->error;
        return false;
    }
    entries_buffered -= dir->entries.count;
    dir->taken.append_all(dir->entries);
    if (entries_buffered < ENTRY_WINDOW / 2 && !parked.empty()) {
        std::vector<AheadDir*> waiting;
        waiting.swap(parked);
        for (AheadDir* other : waiting) {
            other->parked = false;
            queue_listing(other);
        }
    }
    if (!dir->listed && !dir->queued && !dir->busy && !dir->parked)
        list_further(dir);
    return true;
}

} // namespace

const AheadEntry* ahead_next(AheadDir* dir, int* error) {
    dir->taken.drop_spent(&dir->spent);
    if (dir->taken.empty() && !take_batch(dir, error))
        return nullptr;
    AheadEntry* entry = &dir->taken.take();
    if (dir->digest_cursor > 0)
        --dir->digest_cursor;
    return entry;
}

namespace {

// Moves what dir's listing holds now to the walk's side, without waiting.
void take_listed(AheadDir* dir) {
    entries_buffered -= dir->entries.count;
    dir->taken.append_all(dir->entries);
    if (!dir->listed && !dir->queued && !dir->busy && !dir->parked)
        list_further(dir);
}

} // namespace

void ahead_digests(AheadDir* dir, const std::string& dir_path) {
    // Topped up when half the window is free, so that groups come out whole.
    if (!digests_on || digests_out.load(std::memory_order_relaxed) > digest_window / 2)
        return;
    Guard held(lock_);
    AheadDigest* group = nullptr;
    AheadDigest* last = nullptr;
    size_t group_files = 0;
    uint64_t group_bytes = 0;
    auto send = [&] {
        if (group)
            digest_tasks.push_back({group, OPEN_FILE});
        if (group)
            wake_worker();
        group = last = nullptr;
        group_files = 0;
        group_bytes = 0;
    };
    // The files in walk order: a subdirectory's, where its listing has come,
    // before those that follow it.
    struct Level {
        AheadDir* dir;
        std::string path;
    };
    std::vector<Level> levels{{dir, dir_path}};
    std::string path;
    while (!levels.empty()) {
        AheadDir* at = levels.back().dir;
        if (at->digest_cursor == at->taken.count && !at->entries.empty())
            take_listed(at);
        if (at->digest_cursor == at->taken.count) {
            if (!at->listed || levels.size() == 1)
                break;
            levels.pop_back();
            ++levels.back().dir->digest_cursor;
            continue;
        }
        if (digests_out >= digest_window ||
            (digests_out > 0 && digest_bytes_out >= DIGEST_WINDOW_BYTES))
            break;
        AheadEntry& entry = at->taken.at(at->digest_cursor);
        if (S_ISDIR(entry.mode) && !entry.own) {
            AheadDir* child = entry.child;
            if (!child || child->open != AheadDir::Open::opened || child->walk_gone)
                break;
            levels.push_back({child, levels.back().path + entry.name + "/"});
            continue;
        }
        bool passed = entry.own || entry.digest || entry.read.done;
        if (!passed && wanted_file) {
            path.assign(levels.back().path).append(entry.name);
            const int wanted = wanted_file(path);
            if (wanted < 0)
                break;
            passed = wanted == 0;
        }
        ++at->digest_cursor;
        if (passed)
            continue;
        auto* digest = new AheadDigest;
        all_digests.insert(digest);
        digest->dir = at;
        digest->name = entry.name;
        digest->device = entry.device;
        digest->planned = static_cast<uint64_t>(std::max<int64_t>(entry.size, 0));
        entry.digest = digest;
        ++at->digests_pending;
        ++digests_out;
        digest_bytes_out += digest->planned;
        // A file of pieces goes alone; small ones go in groups.
        if (digest->planned >= 2 * DIGEST_PIECE) {
            send();
            group = digest;
            send();
            continue;
        }
        if (last)
            last->next = digest;
        else
            group = digest;
        last = digest;
        group_bytes += digest->planned;
        if (++group_files == GROUP_FILES || group_bytes >= GROUP_BYTES)
            send();
    }
    send();
}

AheadDigest* ahead_digest_now(AheadDir* dir, const char* name, uint64_t device, int64_t size,
                              const std::string& dir_path) {
    // A small file the walk reads at once itself; a large one's pieces go to
    // all the workers.
    if (!digests_on || static_cast<uint64_t>(std::max<int64_t>(size, 0)) < 2 * DIGEST_PIECE ||
        (wanted_file && wanted_file(dir_path + name) <= 0))
        return nullptr;
    Guard held(lock_);
    auto* digest = new AheadDigest;
    all_digests.insert(digest);
    digest->dir = dir;
    digest->name = name;
    digest->device = device;
    digest->planned = static_cast<uint64_t>(std::max<int64_t>(size, 0));
    ++dir->digests_pending;
    ++digests_out;
    digest_bytes_out += digest->planned;
    digest_tasks.push_front({digest, OPEN_FILE});
    wake_worker();
    return digest;
}

void ahead_leave(AheadDir* dir, int walk_fd) {
    Guard held(lock_);
    if (walk_fd >= 0 && directory_fds < directory_budget) {
        ++directory_fds;
        close_later(walk_fd);
    } else if (walk_fd >= 0) {
        // Beyond the budget it would be a descriptor the walk has given up.
        close(walk_fd);
    }
    abandon(dir);
}

bool ahead_digest_result(AheadDigest* digest, uint32_t* value, int* error, long* blocks) {
    Guard held(lock_);
    wait_pumping(
        held,
        [digest] {
            return digest->state == AheadDigest::State::done ||
                   digest->state == AheadDigest::State::by_walk;
        },
        digest);
    const bool read = digest->state == AheadDigest::State::done;
    *value = digest->value;
    *error = digest->error;
    *blocks = digest->blocks;
    drop_digest(digest);
    return read;
}

void ahead_digest_drop(AheadDigest* digest) {
    Guard held(lock_);
    drop_digest(digest);
}
