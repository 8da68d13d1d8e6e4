// The read-ahead's listings: opening a directory ahead, listing it a buffer
// at a time, stat'ing a large one's buffers in pieces, and handing each buffer
// to the walk in the listing's order. files/read_ahead_state.h has the rules.
#include "files/file_contents.h"
#include "files/listing_filter.h"
#include "files/read_ahead_state.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// The directory a listing is read from, as the worker that lists it holds it.
struct ListedDir {
    int fd;
    dev_t device;
    ino_t inode;
    bool want_directories;
};

bool is_own(const ListedDir& dir, const char* name) {
    for (const OwnFile& own : ahead.own_files)
        if (own.dir_device == dir.device && own.dir_inode == dir.inode && own.name == name)
            return true;
    return false;
}

bool is_own_file(const struct stat& st) {
    for (const OwnFile& own : ahead.own_files)
        if (own.device == st.st_dev && own.inode == st.st_ino)
            return true;
    return false;
}

// Stats entry, named by the listing, as the search does: false when the walk
// does not visit it (gone since the listing, or neither a regular file nor a
// directory of its file system), with *error the failure other than its
// being gone. Without the lock.
bool stat_entry(const ListedDir& dir, AheadEntry* entry, int* error) {
    struct stat st;
    if (fstatat(dir.fd, entry->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            *error = errno;
        return false;
    }
    if (!walk_visits(st, dir.want_directories, ahead.root_known, ahead.root_device))
        return false;
    entry->own = is_own_file(st);
    entry->mode = st.st_mode;
    entry->mtime = st.st_mtime;
    entry->size = st.st_size;
    entry->device = st.st_dev;
    entry->inode = st.st_ino;
    return true;
}

// One buffer of the listing of dir, the entries passed through the tests of
// the search. Each is stat'ed at once, but in a buffer of SPREAD_ENTRIES
// records or more, which is left to be stat'ed in pieces: true then. A file
// the run writes itself is not stat'ed ahead either way. Without the lock.
bool list_one_buffer(const ListedDir& dir, EntryBatch* batch, int* error, bool* end) {
    alignas(8) static thread_local char records[LISTING_BUFFER];
    ssize_t got;
    do
        got = getdents64(dir.fd, records, sizeof records);
    while (got < 0 && errno == EINTR);
    if (got <= 0) {
        if (got < 0)
            *error = errno;
        *end = true;
        return false;
    }
    size_t count = 0;
    for (size_t at = 0; at < static_cast<size_t>(got) && count < SPREAD_ENTRIES; ++count) {
        unsigned short length;
        std::memcpy(&length, records + at + offsetof(dirent64, d_reclen), sizeof length);
        at += length;
    }
    const bool stat_now = count < SPREAD_ENTRIES;
    for (size_t at = 0; at < static_cast<size_t>(got);) {
        const char* record = records + at;
        unsigned short length;
        unsigned char type;
        std::memcpy(&length, record + offsetof(dirent64, d_reclen), sizeof length);
        std::memcpy(&type, record + offsetof(dirent64, d_type), sizeof type);
        at += length;
        const char* name = record + offsetof(dirent64, d_name);
        const size_t name_length = std::strlen(name);
        if (listing_passes_over(name, name_length, type, dir.want_directories))
            continue;
        AheadEntry entry;
        entry.name.assign(name, name_length);
        entry.own = is_own(dir, name);
        // A subdirectory is opened by name ahead anyway, and its opening
        // stats it: where each call is a round trip, a stat by name here as
        // well would look the name up twice once the file system's own
        // cache of it has lapsed in between.
        if (!entry.own && type == DT_DIR && ahead.subdirectories_by_opening) {
            entry.by_opening = true;
            entry.mode = S_IFDIR;
        }
        if (entry.own || entry.by_opening || !stat_now || stat_entry(dir, &entry, error))
            batch->push_back(std::move(entry));
    }
    return !stat_now;
}

// Reads the small files among the entries from to to of a buffer of a listing
// (those visited, where that is told), in its order: so a walk of many small
// files takes each one's digest with its entry, with no lock taken and no
// wait of its own. Without the lock.
void read_small_files(int dir_fd, EntryBatch* batch, size_t from, size_t to,
                      const std::vector<char>* visited = nullptr) {
    static thread_local std::unique_ptr<unsigned char[]> block;
    uint64_t bytes = 0;
    for (size_t i = from; i < to; ++i) {
        AheadEntry& entry = (*batch)[i];
        if ((visited && !(*visited)[i]) || entry.own || !S_ISREG(entry.mode) ||
            entry.size > SMALL_FILE)
            continue;
        if (bytes >= LISTING_BYTES || ahead.dropping.load(std::memory_order_relaxed))
            break;
        bytes += static_cast<uint64_t>(entry.size);
        if (!block)
            block.reset(new unsigned char[FILE_READ_BLOCK]);
        entry.read = read_small_file(dir_fd, entry.name.c_str(), entry.device, block.get());
    }
}

// Opens dir from its parent, with a spare descriptor for the walk's search,
// giving the lock up meanwhile. True when it is to be listed now; else it is
// left to the walk, or waits for room in the entry window.
bool open_ahead(AheadDir* dir) REQUIRES(ahead.lock) {
    dir->open = AheadDir::Open::opening;
    AheadDir* parent = dir->parent;
    const int parent_fd = parent->fd;
    ahead.directory_fds += 2; // with the spare for the walk's search
    ahead.lock.unlock();
    const int fd =
        openat(parent_fd, dir->name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    const bool stat_ok = fd >= 0 && fstat(fd, &st) == 0;
    const int spare_fd = stat_ok ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    ahead.lock.lock();
    dir->parent = nullptr;
    --parent->unopened_children;
    free_if_unused(parent);
    // Whatever else than a directory of the walk's file system the worker
    // found, the walk finds for itself.
    const bool walked =
        stat_ok && S_ISDIR(st.st_mode) && (!ahead.root_known || st.st_dev == ahead.root_device);
    if (walked) {
        dir->open = AheadDir::Open::opened;
        dir->fd = fd;
        dir->st = st;
        if (spare_fd >= 0)
            dir->spare_fd = spare_fd;
        else
            --ahead.directory_fds;
    } else {
        for (const int opened : {fd, spare_fd}) {
            if (opened >= 0)
                close_later(opened);
            else
                --ahead.directory_fds;
        }
        dir->open = AheadDir::Open::by_walk;
        dir->listing = AheadDir::Listing::done;
    }
    tell_walk();
    if (!walked)
        return false;
    if (ahead.entries_buffered >= ENTRY_WINDOW && !dir->walk_waiting) {
        list_further(dir);
        return false;
    }
    dir->listing = AheadDir::Listing::listing;
    return true;
}

// Makes the read-ahead of each subdirectory among the entries from to to
// (those visited, where that is told), its place in the listing given when
// the buffer is published. The number made. Without the lock.
size_t make_children(AheadDir* dir, EntryBatch* batch, size_t from, size_t to,
                     const std::vector<char>* visited = nullptr) {
    if (!ahead.recursion_on)
        return 0;
    size_t children = 0;
    for (size_t i = from; i < to; ++i) {
        AheadEntry& entry = (*batch)[i];
        if ((!visited || (*visited)[i]) && S_ISDIR(entry.mode) && !entry.own) {
            entry.child = new_dir(dir, entry.name, 0, dir->want_directories);
            ++children;
        }
    }
    return children;
}

// Hands one buffer of dir's listing to the walk, in the listing's order: its
// entries get their places, its subdirectories their keys and their turn to
// be opened.
void publish(AheadDir* dir, BatchList& batch, int error, size_t children) REQUIRES(ahead.lock) {
    EntryBatch& entries = batch.front();
    const bool keyed = dir->key.size() < KEY_LEVELS;
    for (AheadEntry& entry : entries) {
        const uint32_t position = dir->listed_count++;
        if (entry.child && keyed)
            entry.child->key.back() = position;
    }
    if (error)
        dir->error = error;
    if (dir->walk_gone) {
        for (AheadEntry& entry : entries)
            delete entry.child;
        ahead.batches_to_free.splice(ahead.batches_to_free.end(), batch);
    } else {
        for (AheadEntry& entry : entries) {
            if (entry.child) {
                entry.child->parent = dir;
                add_live(entry.child);
                ++dir->unopened_children;
                ahead.to_open.insert(entry.child);
            }
        }
        ahead.entries_buffered += entries.size();
        if (entries.empty())
            ahead.batches_to_free.splice(ahead.batches_to_free.end(), batch);
        else
            dir->entries.append_batch(batch);
        list_further(dir);
    }
    tell_walk();
    // This worker takes the first new directory itself; others, the rest.
    if (children > 1)
        wake_all();
}

// Publishes the buffers at the front of dir's unpublished ones that are
// whole: stat'ed, with the entries the walk does not visit taken out.
void publish_whole(AheadDir* dir) REQUIRES(ahead.lock) {
    while (!dir->unpublished.empty() && dir->unpublished.front()->pieces_left == 0) {
        const std::unique_ptr<ListedBatch> listed = std::move(dir->unpublished.front());
        dir->unpublished.pop_front();
        EntryBatch& entries = listed->batch.front();
        if (!listed->visited.empty()) {
            size_t kept = 0;
            for (size_t i = 0; i < entries.size(); ++i) {
                if (!listed->visited[i])
                    continue;
                if (kept != i)
                    entries[kept] = std::move(entries[i]);
                ++kept;
            }
            entries.resize(kept);
        }
        // The last failure in the listing's order, as one worker stat'ing
        // the buffer whole would have met it.
        int error = listed->error;
        for (const int piece_error : listed->errors)
            if (piece_error)
                error = piece_error;
        publish(dir, listed->batch, error, listed->children);
    }
    if (dir->listing == AheadDir::Listing::draining && dir->unpublished.empty()) {
        dir->listing = AheadDir::Listing::done;
        tell_walk();
    }
}

// Stats the entries of one piece of a large buffer, giving the lock up
// meanwhile, and publishes what is then whole; reads its small files too when
// read_files.
void stat_piece(AheadDir* dir, ListedBatch* listed, size_t piece, bool read_files)
    REQUIRES(ahead.lock) {
    const ListedDir of{dir->fd, dir->st.st_dev, dir->st.st_ino, dir->want_directories};
    EntryBatch& entries = listed->batch.front();
    const size_t from = piece * STAT_PIECE;
    const size_t to = std::min(from + STAT_PIECE, entries.size());
    ahead.lock.unlock();
    int error = 0;
    // Each piece writes its own entries and marks alone.
    for (size_t i = from; i < to; ++i)
        listed->visited[i] =
            entries[i].own || entries[i].by_opening || stat_entry(of, &entries[i], &error);
    if (read_files && ahead.digests_on && !ahead.wanted_file)
        read_small_files(of.fd, &entries, from, to, &listed->visited);
    const size_t children = make_children(dir, &entries, from, to, &listed->visited);
    ahead.lock.lock();
    listed->errors[piece] = error;
    listed->children += children;
    --listed->pieces_left;
    publish_whole(dir);
}

// Lists one buffer of dir, giving the lock up meanwhile. A small one is
// stat'ed here and handed to the walk (after the buffers before it). A large
// one is stat'ed in pieces by whichever workers are free while this one goes
// on listing, so that the listing, which one thread alone can read, never
// waits for the stats; UNPUBLISHED_BUFFERS ahead at most.
void list_ahead(AheadDir* dir) REQUIRES(ahead.lock) {
    const ListedDir of{dir->fd, dir->st.st_dev, dir->st.st_ino, dir->want_directories};
    for (;;) {
        ahead.lock.unlock();
        auto listed = std::make_unique<ListedBatch>();
        listed->batch.emplace_back();
        EntryBatch& entries = listed->batch.front();
        bool end = false;
        const bool spread = list_one_buffer(of, &entries, &listed->error, &end);
        if (!spread) {
            if (ahead.digests_on && !ahead.wanted_file)
                read_small_files(of.fd, &entries, 0, entries.size());
            listed->children = make_children(dir, &entries, 0, entries.size());
        } else {
            listed->visited.assign(entries.size(), 0);
            listed->pieces_left = (entries.size() + STAT_PIECE - 1) / STAT_PIECE;
            listed->errors.assign(listed->pieces_left, 0);
        }
        ahead.lock.lock();
        dir->listing = end ? AheadDir::Listing::draining : AheadDir::Listing::idle;
        ListedBatch* pieces = listed->pieces_left > 0 ? listed.get() : nullptr;
        dir->unpublished.push_back(std::move(listed));
        if (!pieces) {
            publish_whole(dir);
            return;
        }
        for (size_t piece = 0; piece < pieces->pieces_left; ++piece)
            ahead.stat_tasks.push_back({dir, pieces, piece});
        wake_all();
        if (end || dir->walk_gone || ahead.stopping ||
            dir->unpublished.size() >= UNPUBLISHED_BUFFERS ||
            (ahead.entries_buffered >= ENTRY_WINDOW && !dir->walk_waiting)) {
            list_further(dir);
            return;
        }
        dir->listing = AheadDir::Listing::listing;
    }
}

} // namespace

// Opens dir when it is still to be opened, then lists one buffer of it.
void work_on_directory(AheadDir* dir) REQUIRES(ahead.lock) {
    if (dir->open != AheadDir::Open::waiting || open_ahead(dir)) {
        if (dir->walk_gone)
            dir->listing = AheadDir::Listing::idle;
        else
            list_ahead(dir);
    }
    free_if_unused(dir);
}

bool take_stat_task(bool read_files) {
    if (ahead.stat_tasks.empty())
        return false;
    const StatTask task = ahead.stat_tasks.front();
    ahead.stat_tasks.pop_front();
    stat_piece(task.dir, task.listed, task.piece, read_files);
    free_if_unused(task.dir);
    return true;
}

bool help_with_stats() {
    return take_stat_task(false);
}
