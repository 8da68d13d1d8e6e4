// Folding a file's contents into a digest: the one read that the walk's own
// checksum and the read-ahead's workers make, so that both give the same
// value, error and count of blocks for the same bytes. The holes of a sparse
// file are not read: the digest is extended over each one arithmetically,
// which gives exactly the value of reading its zeros, so a sparse file costs
// what its data costs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/stat.h>

// A fold of a file's bytes, how the folds of two runs of bytes join, and the
// fold of count zero bytes more, without reading them (a hole of the file).
struct ContentDigest {
    uint32_t (*fold)(uint32_t value, const void* data, size_t size);
    uint32_t (*join)(uint32_t first, uint32_t second, uint64_t second_length);
    uint32_t (*zeros)(uint32_t value, uint64_t count);
};

// A file is read a block at a time, each read within one block of the file
// (the bytes from a multiple of the block size to the next): so a read of a
// whole file and reads of its pieces, which begin on blocks, make the same
// reads and count the same blocks. A hole is skipped from where it begins up
// to the data after it; a block's bytes from the data on are read, the zeros
// of a small hole among them.
constexpr size_t FILE_READ_BLOCK = 1024 * 1024;
// The end of a range that reads on to the file's end.
constexpr uint64_t TO_FILE_END = UINT64_MAX;

struct FoldedRange {
    uint32_t value = 0;      // the fold of the bytes from the range's start
    uint64_t length = 0;     // how many bytes, those of the holes included
    int error = 0;           // the errno of a failed read, which ends the range
    long blocks = 0;         // the reads that gave bytes
    bool short_end = false;  // the file ended before a range with an end did
    uint64_t data_after = 0; // a range that ends in a hole: where data comes next
                             // (the file's end when none does); else 0
};

// What opening a listed file for its contents comes to.
enum class ListedOpen {
    readable,      // a regular file on the listed device, open for reading
    passed_over,   // a link, a special file or another device's file stands there: not
                   // read, and no failure to read
    failed,        // the open or the look at what opened failed
    no_descriptor, // no descriptor was to be had (EMFILE, ENFILE)
};
struct ListedFile {
    int fd = -1;       // when readable; the caller closes it
    struct stat st {}; // its status, when readable
    int error = 0;     // the errno, when failed or no_descriptor
};

// Opens a file a listing found as every read of its contents opens it: no
// link followed, no waiting on a FIFO with nobody at its other end.
int open_listed_at(int dir_fd, const char* name);

// Opens the file name of dir_fd for its contents: with open_at (the
// read-ahead's, which counts its descriptors; open_listed_at when null), and
// only a regular file, on *device when given, is read. What it opened and
// will not read it closes with close_fd (close when null).
ListedOpen open_listed_file(int dir_fd, const char* name, const uint64_t* device, ListedFile* file,
                            int (*open_at)(int, const char*) = nullptr,
                            void (*close_fd)(int) = nullptr);

// Folds the bytes [from, to) of the regular file open as fd, with st its
// status when opened; with to TO_FILE_END, on to the file's end, as a plain
// read would: until a read gives nothing, or a short read reaches the size
// the file had when opened. A read error ends the range like the end of the
// file. block holds FILE_READ_BLOCK bytes; each_block, when given, is called
// after every read that gave bytes (the walk pumps there). Where the file
// system cannot tell the holes (SEEK_DATA fails: EINVAL where it is not
// supported), every byte is read. Once content reads are abandoned the range
// ends before its next read, with ECANCELED.
FoldedRange fold_contents(int fd, const struct stat& st, uint64_t from, uint64_t to,
                          const ContentDigest& digest, unsigned char* block,
                          void (*each_block)() = nullptr);

// korvalin-cli's way to stop at once: from a signal handler (async-signal-safe),
// every fold of a file's contents, on any thread, ends before its next read.
// The window never abandons a begun checksum.
void abandon_content_reads();
bool content_reads_abandoned();
// Folds read again, for the next run.
void resume_content_reads();

// Tests only: when set, called after every read that gave bytes, on the
// thread that made it. Set and cleared while no read-ahead runs.
extern void (*after_content_read)();
