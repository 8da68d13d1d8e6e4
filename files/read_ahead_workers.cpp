// The read-ahead's workers: they take work under the lock and make their
// system calls without it; here the reads of files' contents and the loop
// that takes the work. files/read_ahead_state.h has the rules.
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

namespace {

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

void worker_main() {
    std::unique_ptr<unsigned char[]> block;
    LockHeld held(ahead.lock);
    AheadDir* dir;
    while (next_work(&dir)) {
        ++ahead.busy_workers;
        if (dir) {
            work_on_directory(dir);
        } else if (!take_stat_task(true)) {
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
