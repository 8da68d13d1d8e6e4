#include "files/file_contents.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

void (*after_content_read)() = nullptr;

namespace {

// Set from a signal handler, read by every thread that reads a file.
std::atomic<bool> abandoned{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Only a file with fewer bytes allocated than its size can have holes; any
// other is read without looking for them, which saves two calls a file.
bool may_have_holes(const struct stat& st) {
    return st.st_blocks >= 0 && st.st_size > 0 &&
           static_cast<uint64_t>(st.st_blocks) * 512 < static_cast<uint64_t>(st.st_size);
}

// The data at or after at: [begin, end); or, with none, no data from at on
// and begin the file's end.
struct DataRun {
    uint64_t begin = 0;
    uint64_t end = 0;
    bool none = false;
};

// False where the file system cannot tell where the data lies.
bool find_data(int fd, uint64_t at, DataRun* run) {
    const off_t data = lseek(fd, static_cast<off_t>(at), SEEK_DATA);
    if (data < 0) {
        if (errno != ENXIO)
            return false;
        const off_t end = lseek(fd, 0, SEEK_END);
        if (end < 0)
            return false;
        run->begin = static_cast<uint64_t>(end);
        run->none = true;
        return true;
    }
    run->begin = std::max(static_cast<uint64_t>(data), at);
    const off_t hole = lseek(fd, static_cast<off_t>(run->begin), SEEK_HOLE);
    // A file cut short since: the read that follows finds its end.
    run->end = hole > data ? static_cast<uint64_t>(hole)
                           : (run->begin / FILE_READ_BLOCK + 1) * FILE_READ_BLOCK;
    return true;
}

} // namespace

FoldedRange fold_contents(int fd, const struct stat& st, uint64_t from, uint64_t to,
                          const ContentDigest& digest, unsigned char* block, void (*each_block)()) {
    FoldedRange range;
    const bool to_end = to == TO_FILE_END;
    const uint64_t size = static_cast<uint64_t>(std::max<off_t>(st.st_size, 0));
    bool seeking = may_have_holes(st);
    uint64_t data_end = 0; // the data found at or before at goes on up to here
    uint64_t at = from;
    while (to_end || at < to) {
        if (content_reads_abandoned()) {
            range.error = ECANCELED;
            break;
        }
        if (seeking && at >= data_end) {
            DataRun run;
            if (!find_data(fd, at, &run)) {
                seeking = false;
                continue;
            }
            if (run.begin > at) {
                // A hole: its zeros folded in at once.
                const uint64_t hole_end = to_end ? run.begin : std::min(run.begin, to);
                range.value = digest.zeros(range.value, hole_end - at);
                range.length += hole_end - at;
                at = hole_end;
                if (!to_end && at == to) {
                    range.data_after = run.begin;
                    break;
                }
            }
            if (run.none) {
                // The file ends here, as a read would find.
                range.short_end = !to_end;
                break;
            }
            data_end = run.end;
        }
        // The rest of the block, small holes in it read as their zeros: a
        // file of many small holes costs no more reads than without them.
        uint64_t end = (at / FILE_READ_BLOCK + 1) * FILE_READ_BLOCK;
        if (!to_end)
            end = std::min(end, to);
        const size_t want = static_cast<size_t>(end - at);
        const ssize_t got = pread(fd, block, want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got < 0)
                range.error = errno;
            range.short_end = !to_end;
            break;
        }
        range.value = digest.fold(range.value, block, static_cast<size_t>(got));
        range.length += static_cast<uint64_t>(got);
        at += static_cast<uint64_t>(got);
        ++range.blocks;
        if (after_content_read)
            after_content_read();
        if (each_block)
            each_block();
        // A short read that reaches the size the file had when it was opened
        // is its end; most files are small, so this saves a read per file.
        if (to_end && static_cast<size_t>(got) < want && at >= size)
            break;
    }
    return range;
}

void abandon_content_reads() {
    abandoned.store(true, std::memory_order_relaxed);
}

bool content_reads_abandoned() {
    return abandoned.load(std::memory_order_relaxed);
}

void resume_content_reads() {
    abandoned.store(false, std::memory_order_relaxed);
}

int open_listed_at(int dir_fd, const char* name) {
    return openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

ListedOpen open_listed_file(int dir_fd, const char* name, const uint64_t* device, ListedFile* file,
                            int (*open_at)(int, const char*), void (*close_fd)(int)) {
    *file = {};
    const int fd = (open_at ? open_at : open_listed_at)(dir_fd, name);
    if (fd < 0) {
        // A link or a special file put in the place of the listed file is
        // not read, and is no failure to read.
        if (errno == ELOOP || errno == ENXIO)
            return ListedOpen::passed_over;
        file->error = errno;
        return errno == EMFILE || errno == ENFILE ? ListedOpen::no_descriptor : ListedOpen::failed;
    }
    const auto give_back = [&] {
        if (close_fd)
            close_fd(fd);
        else
            close(fd);
    };
    if (fstat(fd, &file->st) != 0) {
        file->error = errno;
        give_back();
        return ListedOpen::failed;
    }
    if (!S_ISREG(file->st.st_mode) || (device && file->st.st_dev != *device)) {
        give_back();
        return ListedOpen::passed_over;
    }
    file->fd = fd;
    return ListedOpen::readable;
}
