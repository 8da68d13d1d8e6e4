/*
 * Opens one listed file, folds it from its first byte to its end and closes it, returning the
 * fold's result or the open's errno.
 */
#include "files/fold_listed_file.h"

#include <unistd.h>

FoldedRange fold_listed_file(int dir_fd, const char* name, const uint64_t* device,
                             const ContentDigest& digest, unsigned char* block,
                             void (*each_block)()) {
    FoldedRange whole;
    ListedFile file;
    switch (open_listed_file(dir_fd, name, device, &file)) {
    case ListedOpen::readable:
        break;
    case ListedOpen::passed_over:
        return whole;
    case ListedOpen::failed:
    case ListedOpen::no_descriptor:
        whole.error = file.error;
        return whole;
    }
    // Only a readable file gets here, and its descriptor is closed even when the fold ended in an
    // error.
    whole = fold_contents(file.fd, file.st, 0, TO_FILE_END, digest, block, each_block);
    close(file.fd);
    return whole;
}
