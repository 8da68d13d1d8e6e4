// The lives of the read-ahead's directories and digests, the workers' chores,
// and how threads are told of work and results. Everything here runs with
// the lock held (but for new_dir); files/read_ahead_state.h has the rules.
#include "files/read_ahead_state.h"

#include "files/file_contents.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

ReadAhead ahead;

bool KeyOrder::operator()(const AheadDir* a, const AheadDir* b) const {
    if (a->key != b->key)
        return a->key < b->key;
    return a->seq < b->seq;
}

// The walk is told of a result only while it sleeps, and a worker of new work
// only while one is idle: each telling costs a system call.
void tell_walk() {
    ahead.result_seq.fetch_add(1, std::memory_order_release);
    if (ahead.walk_waits)
        ahead.result_ready.notify_one();
}

void wake_one() {
    if (ahead.idle_workers)
        ahead.work.wake_one();
}

void wake_all() {
    if (ahead.idle_workers)
        ahead.work.wake_all();
}

void close_later(int fd) {
    ahead.fds_to_close.push_back(fd);
    // At the budget, the close is what lets the next directory be opened.
    if (ahead.fds_to_close.size() % CHORES_BEFORE_WAKING == 0 ||
        ahead.directory_fds + 2 > ahead.directory_budget)
        wake_one();
}

bool chores_waiting() {
    return !ahead.fds_to_close.empty() || !ahead.dirs_to_free.empty() ||
           !ahead.batches_to_free.empty();
}

// Closes and frees what was left to the workers, giving the lock up meanwhile.
void do_chores() {
    // Swapped with the lists, so that what they grew to is kept for them.
    static thread_local std::vector<int> fds;
    static thread_local std::vector<AheadDir*> dirs;
    BatchList batches;
    fds.swap(ahead.fds_to_close);
    dirs.swap(ahead.dirs_to_free);
    batches.swap(ahead.batches_to_free);
    ahead.lock.unlock();
    for (const int fd : fds)
        close(fd);
    for (AheadDir* dir : dirs)
        delete dir;
    batches.clear();
    ahead.lock.lock();
    const size_t closed = fds.size();
    fds.clear();
    dirs.clear();
    ahead.directory_fds -= closed;
    if (closed)
        wake_all();
}

// Opens the file name of dir_fd as the file read itself opens it (no link
// followed, no waiting on a FIFO) while the read-ahead's files are within
// their budget; beyond it, fails as a full descriptor table does (EMFILE),
// and the walk reads the file itself. Without the lock.
int open_file_ahead(int dir_fd, const char* name) {
    if (ahead.files_open.fetch_add(1) >= ahead.digest_window) {
        ahead.files_open.fetch_sub(1);
        errno = EMFILE;
        return -1;
    }
    const int fd = open_listed_at(dir_fd, name);
    if (fd < 0)
        ahead.files_open.fetch_sub(1);
    return fd;
}

void close_file_ahead(int fd) {
    close(fd);
    ahead.files_open.fetch_sub(1);
}

// A directory's read-ahead, not yet live: made by the worker that lists its
// parent, without the lock.
AheadDir* new_dir(AheadDir* parent, const std::string& name, uint32_t position,
                  bool want_directories) {
    auto* dir = new AheadDir;
    dir->name = name;
    if (parent) {
        dir->key.reserve(std::min(parent->key.size() + 1, KEY_LEVELS));
        dir->key = parent->key;
        if (dir->key.size() < KEY_LEVELS)
            dir->key.push_back(position);
    }
    dir->seq = ahead.found_seq.fetch_add(1, std::memory_order_relaxed);
    dir->want_directories = want_directories;
    return dir;
}

void add_live(AheadDir* dir) {
    dir->live_next = ahead.live_dirs;
    if (ahead.live_dirs)
        ahead.live_dirs->live_prev = dir;
    ahead.live_dirs = dir;
}

namespace {

void unlink_live(AheadDir* dir) REQUIRES(ahead.lock) {
    if (dir->live_prev)
        dir->live_prev->live_next = dir->live_next;
    else
        ahead.live_dirs = dir->live_next;
    if (dir->live_next)
        dir->live_next->live_prev = dir->live_prev;
}

void unpark(AheadDir* dir) REQUIRES(ahead.lock) {
    ahead.parked.erase(std::find(ahead.parked.begin(), ahead.parked.end(), dir));
    dir->listing = AheadDir::Listing::idle;
}

bool in_use(const AheadDir* dir) REQUIRES(ahead.lock) {
    return dir->listing == AheadDir::Listing::listing || !dir->walk_gone ||
           !dir->unpublished.empty() || dir->unopened_children || dir->digests_pending ||
           dir->pins || dir->open == AheadDir::Open::waiting ||
           dir->open == AheadDir::Open::opening;
}

void drop_entries(AheadDir* dir) REQUIRES(ahead.lock) {
    ahead.entries_buffered -= dir->entries.count;
    EntryBatches entries;
    entries.swap(dir->taken);
    entries.append_all(dir->entries);
    dir->digest_cursor = 0;
    ahead.batches_to_free.splice(ahead.batches_to_free.end(), dir->spent);
    while (!entries.empty()) {
        entries.drop_spent(&ahead.batches_to_free);
        AheadEntry& entry = entries.take();
        if (entry.digest)
            drop_digest(entry.digest);
        if (entry.child)
            walk_leaves(entry.child);
    }
    entries.drop_spent(&ahead.batches_to_free);
}

} // namespace

void free_digest(AheadDigest* digest) {
    AheadDir* dir = digest->dir;
    ahead.all_digests.erase(digest);
    delete digest;
    --dir->digests_pending;
    free_if_unused(dir);
}

// Closes dir's descriptors, and frees it by a worker's chore, once nothing
// can use it any more.
void free_if_unused(AheadDir* dir) {
    if (in_use(dir))
        return;
    if (dir->fd >= 0) {
        close_later(dir->fd);
        dir->fd = -1;
    }
    if (dir->spare_fd >= 0) {
        close_later(dir->spare_fd);
        dir->spare_fd = -1;
    }
    if (dir->listing == AheadDir::Listing::queued)
        ahead.to_list.erase(dir);
    if (dir->listing == AheadDir::Listing::parked)
        unpark(dir);
    unlink_live(dir);
    ahead.dirs_to_free.push_back(dir);
}

// dir, still to be opened, is left for the walk to open itself.
void leave_to_walk(AheadDir* dir) {
    dir->open = AheadDir::Open::by_walk;
    dir->listing = AheadDir::Listing::done;
    if (AheadDir* parent = dir->parent) {
        dir->parent = nullptr;
        --parent->unopened_children;
        free_if_unused(parent);
    }
}

// The walk will not take from dir: nor from the directories listed in it.
void walk_leaves(AheadDir* dir) {
    dir->walk_gone = true;
    {
        const DirPin pin(dir); // while its entries' digests go
        drop_entries(dir);
    }
    if (dir->open == AheadDir::Open::waiting) {
        ahead.to_open.erase(dir);
        leave_to_walk(dir);
    }
    free_if_unused(dir);
}

AheadDigest* new_digest(AheadDir* dir, const std::string& name, uint64_t device, int64_t size) {
    auto* digest = new AheadDigest;
    ahead.all_digests.insert(digest);
    digest->dir = dir;
    digest->name = name;
    digest->device = device;
    digest->planned = static_cast<uint64_t>(std::max<int64_t>(size, 0));
    ++dir->digests_pending;
    ++ahead.digests_out;
    ahead.digest_bytes_out += digest->planned;
    return digest;
}

// The walk will not ask for digest: freed now, or by the worker that finishes it.
void drop_digest(AheadDigest* digest) {
    --ahead.digests_out;
    ahead.digest_bytes_out -= digest->planned;
    if (digest->state == AheadDigest::State::queued ||
        digest->state == AheadDigest::State::running) {
        digest->dropped = true;
        return;
    }
    free_digest(digest);
}

void queue_listing(AheadDir* dir) {
    // Beyond UNPUBLISHED_BUFFERS, the next publish queues it again.
    if (dir->walk_gone || dir->unpublished.size() >= UNPUBLISHED_BUFFERS ||
        (dir->listing != AheadDir::Listing::idle && dir->listing != AheadDir::Listing::parked))
        return;
    if (dir->listing == AheadDir::Listing::parked)
        unpark(dir);
    dir->listing = AheadDir::Listing::queued;
    ahead.to_list.insert(dir);
    wake_one();
}

// Lists dir further now, or once the walk has taken enough of what is listed.
void list_further(AheadDir* dir) {
    if (dir->listing != AheadDir::Listing::idle || dir->walk_gone)
        return;
    if (ahead.entries_buffered >= ENTRY_WINDOW && !dir->walk_waiting) {
        dir->listing = AheadDir::Listing::parked;
        ahead.parked.push_back(dir);
        return;
    }
    queue_listing(dir);
}

// What is left at the read-ahead's end, once no worker runs.
void free_everything() {
    while (AheadDir* dir = ahead.live_dirs) {
        ahead.live_dirs = dir->live_next;
        // The subdirectories made for buffers never handed to the walk.
        for (const std::unique_ptr<ListedBatch>& listed : dir->unpublished)
            for (AheadEntry& entry : listed->batch.front())
                delete entry.child;
        if (dir->fd >= 0)
            close(dir->fd);
        if (dir->spare_fd >= 0)
            close(dir->spare_fd);
        delete dir;
    }
    ahead.batches_to_free.clear();
    for (const int fd : ahead.fds_to_close)
        close(fd);
    ahead.fds_to_close.clear();
    for (AheadDir* dir : ahead.dirs_to_free)
        delete dir;
    ahead.dirs_to_free.clear();
    for (AheadDigest* digest : ahead.all_digests) {
        if (digest->fd >= 0)
            close_file_ahead(digest->fd);
        delete digest;
    }
    ahead.all_digests.clear();
    ahead.to_open.clear();
    ahead.to_list.clear();
    ahead.parked.clear();
    ahead.digest_tasks.clear();
    ahead.stat_tasks.clear();
    ahead.entries_buffered = ahead.directory_fds = 0;
    ahead.digests_out = 0;
    ahead.digest_bytes_out = 0;
    ahead.pieces_held = 0;
}
