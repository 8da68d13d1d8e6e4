// The read-ahead's workers: they take work under the lock and make their
// system calls without it. files/read_ahead_state.h has the rules.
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
        if (entry.own || !stat_now || stat_entry(dir, &entry, error))
            batch->push_back(std::move(entry));
    }
    return !stat_now;
}

// Reads the file open_listed_file opened whole, and gives its descriptor
// back. Without the lock.
FileDigest read_opened_file(const ListedFile& file, unsigned char* block) {
    const FoldedRange whole =
        fold_contents(file.fd, file.st, 0, TO_FILE_END, ahead.digest_fns, block);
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
        listed->visited[i] = entries[i].own || stat_entry(of, &entries[i], &error);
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

void finish_digest(AheadDigest* digest) REQUIRES(ahead.lock) {
    if (digest->fd >= 0)
        close_file_ahead(digest->fd);
    digest->fd = -1;
    digest->state = AheadDigest::State::done;
    if (digest->dropped)
        free_digest(digest);
    tell_walk();
}

// Finishes a file read whole with what the read gave.
void finish_with(AheadDigest* digest, const FileDigest& read) REQUIRES(ahead.lock) {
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
void issue_piece(AheadDigest* digest, size_t* queued) REQUIRES(ahead.lock) {
    AheadDigest::Piece piece;
    piece.from = digest->next_from;
    const uint64_t size = static_cast<uint64_t>(digest->st.st_size);
    const uint64_t hole_end = std::min(digest->data_from, size) / FILE_READ_BLOCK * FILE_READ_BLOCK;
    if (hole_end >= piece.from + DIGEST_PIECE) {
        piece.to = hole_end;
        piece.done = true;
        piece.read.value = ahead.digest_fns.zeros(0, hole_end - piece.from);
        piece.read.length = hole_end - piece.from;
    } else if (piece.from + DIGEST_PIECE < size) {
        piece.to = piece.from + DIGEST_PIECE;
    } else {
        piece.to = TO_FILE_END;
        digest->all_issued = true;
    }
    digest->next_from = piece.to;
    if (!piece.done) {
        const DigestTask task{DigestTask::Kind::piece, digest,
                              digest->first_piece + digest->pieces.size()};
        ahead.digest_tasks.insert(ahead.digest_tasks.begin() + static_cast<ptrdiff_t>((*queued)++),
                                  task);
    }
    digest->pieces.push_back(piece);
    ahead.pieces_held_peak = std::max(ahead.pieces_held_peak, ++ahead.pieces_held);
}

// Joins the pieces of a large file that are done, in the file's order, as one
// read from the start would have folded them: up to the first that met a
// failure or the file's early end. Issues more while the file has room for
// them and is still wanted, and finishes it once every piece issued is
// joined. The number of tasks queued.
size_t join_and_issue(AheadDigest* digest) REQUIRES(ahead.lock) {
    size_t queued = 0;
    for (;;) {
        while (!digest->pieces.empty() && digest->pieces.front().done) {
            const FoldedRange& read = digest->pieces.front().read;
            if (!digest->ended) {
                digest->value = digest->first_piece == 0
                                    ? read.value
                                    : ahead.digest_fns.join(digest->value, read.value, read.length);
                digest->blocks += read.blocks;
                digest->error = read.error;
                digest->ended = read.error != 0 || read.short_end;
            }
            digest->pieces.pop_front();
            ++digest->first_piece;
            --ahead.pieces_held;
        }
        if (digest->ended || digest->all_issued || digest->dropped || ahead.stopping ||
            digest->pieces.size() >= ahead.piece_window)
            break;
        issue_piece(digest, &queued);
    }
    if (digest->pieces.empty())
        finish_digest(digest);
    return queued;
}

// Reads a piece of a large file, giving the lock up meanwhile.
void work_on_piece(AheadDigest* digest, size_t number, unsigned char* block) REQUIRES(ahead.lock) {
    const AheadDigest::Piece& piece = digest->pieces[number - digest->first_piece];
    const uint64_t from = piece.from;
    const uint64_t to = piece.to;
    const int fd = digest->fd;
    const struct stat st = digest->st;
    ahead.lock.unlock();
    const FoldedRange read = fold_contents(fd, st, from, to, ahead.digest_fns, block);
    ahead.lock.lock();
    AheadDigest::Piece& done = digest->pieces[number - digest->first_piece];
    done.read = read;
    done.done = true;
    digest->data_from = std::max(digest->data_from, read.data_after);
    if (join_and_issue(digest))
        wake_all();
}

// Opens a file the walk will want, as the file read itself opens it (only a
// regular file on the device the listing saw), and reads it whole, or its
// first piece while the other workers take the next ones.
void open_and_read(AheadDigest* digest, unsigned char* block) REQUIRES(ahead.lock) {
    if (digest->dropped) {
        finish_digest(digest);
        return;
    }
    digest->state = AheadDigest::State::running;
    const int dir_fd = digest->dir->fd;
    ahead.lock.unlock();
    ListedFile file;
    const ListedOpen opened = open_listed_file(dir_fd, digest->name.c_str(), &digest->device, &file,
                                               open_file_ahead, close_file_ahead);
    if (opened == ListedOpen::readable &&
        static_cast<uint64_t>(file.st.st_size) < 2 * DIGEST_PIECE) {
        const FileDigest read = read_opened_file(file, block);
        ahead.lock.lock();
        finish_with(digest, read);
        return;
    }
    ahead.lock.lock();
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
    digest->fd = file.fd;
    digest->st = file.st;
    // Dropped meanwhile, it is finished at once.
    if (join_and_issue(digest) == 0)
        return;
    ahead.digest_tasks.pop_front();
    wake_all();
    work_on_piece(digest, 0, block);
}

// Reads a group of small files whole, one after the other, without the lock.
void work_on_group(AheadDigest* head, unsigned char* block) REQUIRES(ahead.lock) {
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
    ahead.lock.unlock();
    for (Member& member : members) {
        if (!member.skip)
            member.read = read_small_file(member.dir_fd, member.digest->name.c_str(),
                                          member.digest->device, block);
    }
    ahead.lock.lock();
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

void work_on_digest(const DigestTask& task, unsigned char* block) REQUIRES(ahead.lock) {
    if (task.kind == DigestTask::Kind::piece)
        work_on_piece(task.digest, task.piece, block);
    else if (task.digest->next)
        work_on_group(task.digest, block);
    else
        open_and_read(task.digest, block);
}

// What a worker does next: the chores, a stat task, a digest task, or the directory first
// in the walk's order of those to list and those to open within the budget;
// sleeps while there is none. False once the read-ahead stops.
bool next_work(AheadDir** dir) REQUIRES(ahead.lock) {
    *dir = nullptr;
    for (;;) {
        if (ahead.stopping)
            return false;
        if (chores_waiting()) {
            do_chores();
            continue;
        }
        if (!ahead.stat_tasks.empty() || !ahead.digest_tasks.empty())
            return true;
        const bool can_open =
            !ahead.to_open.empty() && ahead.directory_fds + 2 <= ahead.directory_budget;
        AheadDir* list = ahead.to_list.empty() ? nullptr : *ahead.to_list.begin();
        AheadDir* open = can_open ? *ahead.to_open.begin() : nullptr;
        if (list && (!open || KeyOrder{}(list, open))) {
            ahead.to_list.erase(ahead.to_list.begin());
            list->listing = AheadDir::Listing::listing;
            *dir = list;
            return true;
        }
        if (open) {
            ahead.to_open.erase(ahead.to_open.begin());
            *dir = open;
            return true;
        }
        ++ahead.idle_workers;
        const uint64_t seen = ahead.work.seen();
        ahead.lock.unlock();
        ahead.work.wait(seen, ahead.spinning);
        ahead.lock.lock();
        --ahead.idle_workers;
    }
}

} // namespace

bool help_with_stats() {
    if (ahead.stat_tasks.empty())
        return false;
    const StatTask task = ahead.stat_tasks.front();
    ahead.stat_tasks.pop_front();
    stat_piece(task.dir, task.listed, task.piece, false);
    free_if_unused(task.dir);
    return true;
}

void worker_main() {
    std::unique_ptr<unsigned char[]> block;
    LockHeld held(ahead.lock);
    AheadDir* dir;
    while (next_work(&dir)) {
        ++ahead.busy_workers;
        if (dir) {
            work_on_directory(dir);
        } else if (!ahead.stat_tasks.empty()) {
            const StatTask task = ahead.stat_tasks.front();
            ahead.stat_tasks.pop_front();
            stat_piece(task.dir, task.listed, task.piece, true);
            free_if_unused(task.dir);
        } else {
            const DigestTask task = ahead.digest_tasks.front();
            ahead.digest_tasks.pop_front();
            if (!block) {
                ahead.lock.unlock();
                block.reset(new unsigned char[FILE_READ_BLOCK]);
                ahead.lock.lock();
            }
            work_on_digest(task, block.get());
        }
        --ahead.busy_workers;
        tell_walk();
    }
}
