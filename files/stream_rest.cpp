/*
 * Takes what is left of a stream into the caller's string block by block, then seeks the stream
 * back to where it stood, however the loop ended.
 */
#include "files/stream_rest.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

constexpr size_t READ_BLOCK = 1 << 20;

} // namespace

RestRead read_stream_rest(FILE* stream, std::string* bytes, uint64_t* start, int* error,
                          bool (*between_blocks)()) {
    const off_t first = ftello(stream);
    // A pipe has no position and fails here, before a byte is consumed.
    if (first < 0) {
        *error = errno;
        return RestRead::failed;
    }
    *start = static_cast<uint64_t>(first);
    struct stat status;
    if (fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > first) {
        // The extra block is room for the last pass, which grows the string by a whole block
        // before reading: with 3 MiB left, a fourth pass adds 1 MiB and gets 0 bytes.
        bytes->reserve(bytes->size() + static_cast<size_t>(status.st_size - first) + READ_BLOCK);
    }
    size_t got = 0;
    bool cancelled = false;
    do {
        bytes->resize(bytes->size() + READ_BLOCK);
        got = std::fread(bytes->data() + bytes->size() - READ_BLOCK, 1, READ_BLOCK, stream);
        bytes->resize(bytes->size() - READ_BLOCK + got);
        // Between blocks: a file of one block costs no call.
        cancelled = got == READ_BLOCK && between_blocks != nullptr && !between_blocks();
    } while (got == READ_BLOCK && !cancelled);
    const bool failed = std::ferror(stream) != 0;
    // Kept now, since the seek below may overwrite errno.
    const int read_errno = errno;
    std::clearerr(stream);
    // The caller is promised its position back; a seek that fails is a failed read.
    if (fseeko(stream, first, SEEK_SET) != 0 && !failed && !cancelled) {
        *error = errno;
        return RestRead::failed;
    }
    if (failed) {
        *error = read_errno;
        return RestRead::failed;
    }
    return cancelled ? RestRead::cancelled : RestRead::read;
}
