// The walk's side of the read-ahead: starting and ending it, and taking each
// result in the walk's own order, waiting (pumping aside) where one is not
// ready. files/read_ahead_state.h has the rules.
#include "files/file_system_kind.h"
#include "files/read_ahead.h"
#include "files/read_ahead_probe.h"
#include "files/read_ahead_state.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// After a cancel, the work queued ahead of the walk is dropped: the files
// begun finish their pieces, and so does keep, which the walk waits for; the
// others are left to the walk, which reads no more of them.
void drop_queued_work(const AheadDigest* keep) REQUIRES(ahead.lock) {
    ahead.dropping = true;
    std::deque<DigestTask> kept;
    for (const DigestTask& task : ahead.digest_tasks) {
        bool begun = task.kind == DigestTask::Kind::piece;
        for (const AheadDigest* digest = task.digest; digest && !begun; digest = digest->next)
            begun = digest == keep;
        if (begun) {
            kept.push_back(task);
            continue;
        }
        for (AheadDigest* digest = task.digest; digest; digest = digest->next)
            digest->state = AheadDigest::State::by_walk;
    }
    ahead.digest_tasks.swap(kept);
    for (AheadDir* dir : ahead.to_open)
        leave_to_walk(dir);
    ahead.to_open.clear();
    for (AheadDir* dir : ahead.to_list)
        dir->listing = AheadDir::Listing::idle;
    ahead.to_list.clear();
}

// Waits for done() while the window keeps pumping; each look at the window is
// no step of the classic loop. After a cancel, the work queued ahead of the
// walk is dropped, but for what keep still needs.
template <typename Done>
void wait_pumping(Done done, const AheadDigest* keep = nullptr, bool help = false)
    REQUIRES(ahead.lock) {
    bool dropped = false;
    while (!done()) {
        // Waiting for a listing, the walk stats pieces of it (or of the ones
        // before it) rather than watch the workers do it, a few at a time
        // between two looks at the window.
        size_t helped = 0;
        while (help && !dropped && helped < PIECES_HELPED && help_with_stats()) {
            ++helped;
            if (done())
                return;
        }
        // A result is often a few microseconds away: watched for that long
        // before the walk sleeps, since being woken takes longer.
        const uint64_t seen = ahead.result_seq.load(std::memory_order_acquire);
        ahead.lock.unlock();
        spin_until_changed(ahead.result_seq, seen, ahead.spinning);
        ahead.lock.lock();
        if (done())
            break;
        ahead.walk_waits = true;
        ahead.result_ready.wait_for(ahead.lock, WAIT_SLICE);
        ahead.walk_waits = false;
        if (done())
            break;
        ahead.lock.unlock();
        if (ahead.pump_aside)
            ahead.pump_aside();
        const bool cancelled = ahead.cancel_seen && ahead.cancel_seen();
        ahead.lock.lock();
        if (cancelled && !dropped) {
            dropped = true;
            drop_queued_work(keep);
        }
    }
}

// Moves what dir's listing holds now to the walk's side.
void take_listed(AheadDir* dir) REQUIRES(ahead.lock) {
    ahead.entries_buffered -= dir->entries.count;
    dir->taken.append_all(dir->entries);
    list_further(dir);
}

// Moves what dir's listing holds now to the walk's side, waiting for at least
// one entry while the listing goes on. False at the listing's end.
bool take_batch(AheadDir* dir, int* error) {
    LockHeld held(ahead.lock);
    if (dir->entries.empty() && dir->listing != AheadDir::Listing::done) {
        dir->walk_waiting = true;
        queue_listing(dir);
        wait_pumping(
            [dir]() REQUIRES(ahead.lock) {
                return !dir->entries.empty() || dir->listing == AheadDir::Listing::done;
            },
            nullptr, true);
        dir->walk_waiting = false;
    }
    ahead.batches_to_free.splice(ahead.batches_to_free.end(), dir->spent);
    if (dir->entries.empty()) {
        *error = dir->error;
        return false;
    }
    ahead.entries_buffered -= dir->entries.count;
    dir->taken.append_all(dir->entries);
    if (ahead.entries_buffered < ENTRY_WINDOW / 2 && !ahead.parked.empty()) {
        std::vector<AheadDir*> waiting;
        waiting.swap(ahead.parked);
        for (AheadDir* other : waiting) {
            other->listing = AheadDir::Listing::idle;
            queue_listing(other);
        }
    }
    list_further(dir);
    return true;
}

} // namespace

void read_ahead_begin(const char* dir, bool recursion, const ContentDigest* digest,
                      int (*wanted)(const std::string& path), bool (*cancelled)(), void (*pump)(),
                      size_t room) {
    read_ahead_end();
    struct stat st;
    const bool root_known = dir && stat(dir, &st) == 0;
    const char* forced = std::getenv("KORVALIN_ROUND_TRIPS");
    const bool round_trips = (forced && std::strcmp(forced, "1") == 0) ||
                             (root_known && each_call_a_round_trip(dir, st.st_dev));
    const unsigned threads = read_ahead_threads(round_trips, digest != nullptr);
    // The read-ahead's descriptors come out of the searches' room, which
    // leaves the walk what it keeps free besides (the file it reads, the
    // window system's): a quarter for directories ahead, as many for files
    // being read. The searches keep the other half, never fewer than the two
    // a walk needs. Where a quarter is too few to be of use, the walk goes on
    // alone, as the sequential walk it is.
    if (threads < 2 || room / 4 < LEAST_DIRECTORY_DESCRIPTORS)
        return;
    ahead.root_known = root_known;
    ahead.root_device = root_known ? st.st_dev : 0;
    ahead.recursion_on = recursion;
    ahead.subdirectories_by_opening = recursion && round_trips;
    ahead.digests_on = digest != nullptr;
    if (digest)
        ahead.digest_fns = *digest;
    ahead.wanted_file = wanted;
    ahead.cancel_seen = cancelled;
    ahead.pump_aside = pump;
    ahead.directory_budget = std::min(DIRECTORY_DESCRIPTORS, room / 4);
    ahead.digest_window = std::min<size_t>(DIGEST_WINDOW_PER_WORKER * threads, room / 4);
    grow_descriptor_table(ahead.directory_budget + ahead.digest_window);
    ahead.piece_window = PIECES_PER_THREAD * threads;
    ahead.spinning = cpus_allowed() > threads;
    ahead.lock.allow_spinning(ahead.spinning);
    {
        LockHeld held(ahead.lock);
        ahead.pieces_held = ahead.pieces_held_peak = 0;
        ahead.stopping = false;
    }
    ahead.dropping = false;
    ahead.active = true;
    // The program thread is one of them.
    for (unsigned i = 1; i < threads; ++i)
        ahead.workers.emplace_back(worker_main);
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
    ahead.own_files.push_back({dir_st.st_dev, dir_st.st_ino, name, st.st_dev, st.st_ino});
}

void read_ahead_end() {
    LockHeld held(ahead.lock);
    if (ahead.active) {
        ahead.stopping = true;
        ahead.dropping = true;
        ahead.digest_tasks.clear();
        ahead.stat_tasks.clear();
        ahead.work.wake_all();
        wait_pumping([]() REQUIRES(ahead.lock) { return ahead.busy_workers == 0; });
        ahead.lock.unlock();
        for (std::thread& worker : ahead.workers)
            worker.join();
        ahead.lock.lock();
        ahead.workers.clear();
    }
    free_everything();
    ahead.own_files.clear();
    ahead.active = false;
    ahead.stopping = false;
    ahead.digests_on = false;
    ahead.wanted_file = nullptr;
    ahead.cancel_seen = nullptr;
    ahead.pump_aside = nullptr;
}

bool read_ahead_active() {
    return ahead.active;
}

size_t read_ahead_pieces_peak() {
    LockHeld held(ahead.lock);
    return ahead.pieces_held_peak;
}

size_t read_ahead_descriptors() {
    return ahead.active ? ahead.directory_budget + ahead.digest_window : 0;
}

AheadDir* ahead_start(int fd, const struct stat& st, bool want_directories) {
    const int own_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own_fd < 0)
        return nullptr;
    AheadDir* dir = new_dir(nullptr, "", 0, want_directories);
    LockHeld held(ahead.lock);
    add_live(dir);
    dir->fd = own_fd;
    dir->st = st;
    dir->open = AheadDir::Open::opened;
    ++ahead.directory_fds;
    queue_listing(dir);
    return dir;
}

namespace {

// Waits (pumping aside) while a worker opens child: false when none has begun.
bool wait_while_opening(AheadDir* child) REQUIRES(ahead.lock) {
    if (child->open == AheadDir::Open::waiting)
        return false;
    child->walk_waiting = true;
    wait_pumping([child]() REQUIRES(ahead.lock) { return child->open != AheadDir::Open::opening; });
    child->walk_waiting = false;
    return true;
}

} // namespace

AheadOpened ahead_enter(AheadDir* child, int* fd, struct stat* st) {
    LockHeld held(ahead.lock);
    if (!wait_while_opening(child)) {
        // Not begun: the walk opens it itself, at once.
        walk_leaves(child);
        return AheadOpened::by_walk;
    }
    *fd = -1;
    if (child->open == AheadDir::Open::opened) {
        *fd = child->spare_fd;
        if (*fd >= 0)
            --ahead.directory_fds;
        else
            *fd = fcntl(child->fd, F_DUPFD_CLOEXEC, 0);
        child->spare_fd = -1;
    }
    if (*fd < 0) {
        walk_leaves(child);
        return AheadOpened::by_walk;
    }
    *st = child->st;
    return AheadOpened::opened;
}

bool ahead_opened_status(AheadDir* child, struct stat* st) {
    LockHeld held(ahead.lock);
    if (!wait_while_opening(child) || child->open != AheadDir::Open::opened)
        return false;
    *st = child->st;
    return true;
}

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

// The digests offered in one look at the window, sent to the workers a group
// at a time: a large file alone, small ones up to GROUP_FILES or GROUP_BYTES.
class DigestGroups {
  public:
    void add(AheadDigest* digest) REQUIRES(ahead.lock) {
        if (digest->planned >= 2 * DIGEST_PIECE) {
            send();
            head_ = digest;
            send();
            return;
        }
        if (last_)
            last_->next = digest;
        else
            head_ = digest;
        last_ = digest;
        bytes_ += digest->planned;
        if (++files_ == GROUP_FILES || bytes_ >= GROUP_BYTES)
            send();
    }
    void send() REQUIRES(ahead.lock) {
        if (head_) {
            ahead.digest_tasks.push_back({DigestTask::Kind::open_file, head_});
            wake_one();
        }
        head_ = last_ = nullptr;
        files_ = 0;
        bytes_ = 0;
    }

  private:
    AheadDigest* head_ = nullptr;
    AheadDigest* last_ = nullptr;
    size_t files_ = 0;
    uint64_t bytes_ = 0;
};

// Where the walk will come to files next: the entries of a directory taken
// and not yet offered, and a subdirectory's, where its listing has come,
// before those that follow it.
struct Level {
    AheadDir* dir;
    std::string path;
};

bool window_full() REQUIRES(ahead.lock) {
    return ahead.digests_out >= ahead.digest_window ||
           (ahead.digests_out > 0 && ahead.digest_bytes_out >= DIGEST_WINDOW_BYTES);
}

// The next entry to offer in walk order, descending into subdirectories
// opened ahead and coming back up from those listed to the end; nullptr
// where the walk's order cannot be followed further yet, or the window is full.
AheadEntry* next_to_offer(std::vector<Level>* levels) REQUIRES(ahead.lock) {
    while (!levels->empty()) {
        AheadDir* at = levels->back().dir;
        if (at->digest_cursor == at->taken.count && !at->entries.empty())
            take_listed(at);
        if (at->digest_cursor == at->taken.count) {
            if (at->listing != AheadDir::Listing::done || levels->size() == 1)
                return nullptr;
            levels->pop_back();
            ++levels->back().dir->digest_cursor;
            continue;
        }
        if (window_full())
            return nullptr;
        AheadEntry& entry = at->taken.at(at->digest_cursor);
        if (!S_ISDIR(entry.mode) || entry.own)
            return &entry;
        AheadDir* child = entry.child;
        if (!child || child->open != AheadDir::Open::opened || child->walk_gone)
            return nullptr;
        levels->push_back({child, levels->back().path + entry.name + "/"});
    }
    return nullptr;
}

} // namespace

void ahead_digests(AheadDir* dir, const std::string& dir_path) {
    // Topped up when half the window is free, so that groups come out whole.
    if (!ahead.digests_on ||
        ahead.digests_out.load(std::memory_order_relaxed) > ahead.digest_window / 2)
        return;
    LockHeld held(ahead.lock);
    DigestGroups groups;
    std::vector<Level> levels{{dir, dir_path}};
    std::string path;
    for (;;) {
        AheadEntry* entry = next_to_offer(&levels);
        if (!entry)
            break;
        AheadDir* at = levels.back().dir;
        bool passed = entry->own || entry->digest || entry->read.done;
        if (!passed && ahead.wanted_file) {
            path.assign(levels.back().path).append(entry->name);
            const int wanted = ahead.wanted_file(path);
            if (wanted < 0)
                break;
            passed = wanted == 0;
        }
        ++at->digest_cursor;
        if (passed)
            continue;
        entry->digest = new_digest(at, entry->name, entry->device, entry->size);
        groups.add(entry->digest);
    }
    groups.send();
}

AheadDigest* ahead_digest_now(AheadDir* dir, const char* name, uint64_t device, int64_t size,
                              const std::string& dir_path) {
    // A small file the walk reads at once itself; a large one's pieces go to
    // all the workers.
    if (!ahead.digests_on || static_cast<uint64_t>(std::max<int64_t>(size, 0)) < 2 * DIGEST_PIECE ||
        (ahead.wanted_file && ahead.wanted_file(dir_path + name) <= 0))
        return nullptr;
    LockHeld held(ahead.lock);
    AheadDigest* digest = new_digest(dir, name, device, size);
    ahead.digest_tasks.push_front({DigestTask::Kind::open_file, digest});
    wake_one();
    return digest;
}

void ahead_leave(AheadDir* dir, int walk_fd) {
    LockHeld held(ahead.lock);
    if (walk_fd >= 0 && ahead.directory_fds < ahead.directory_budget) {
        ++ahead.directory_fds;
        close_later(walk_fd);
    } else if (walk_fd >= 0) {
        // Beyond the budget it would be a descriptor the walk has given up.
        close(walk_fd);
    }
    walk_leaves(dir);
}

bool ahead_digest_result(AheadDigest* digest, uint32_t* value, int* error, long* blocks) {
    LockHeld held(ahead.lock);
    wait_pumping(
        [digest]() REQUIRES(ahead.lock) {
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
    LockHeld held(ahead.lock);
    drop_digest(digest);
}
