// Folding the whole of one listed file, opened and closed here: the walk's
// own checksum of a file it has found, where no read-ahead has read it.
#pragma once

#include "files/file_contents.h"

// Opens the file name of dir_fd as open_listed_file does (only a regular
// file, on *device when given) and folds all its bytes with fold_contents,
// each_block called after every read that gave bytes; then closes it. A file
// passed over is not read: value 0 and no error. One that cannot be opened
// gives value 0 and the errno.
FoldedRange fold_listed_file(int dir_fd, const char* name, const uint64_t* device,
                             const ContentDigest& digest, unsigned char* block,
                             void (*each_block)());
