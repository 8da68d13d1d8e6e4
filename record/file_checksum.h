// The CRC-32 of a whole file's contents, for the recording and the comparison.
#pragma once

#include "files/file_contents.h"
#include "platform/platform.h"

#include <cstdint>

// The checksum reads a file in blocks of FILE_READ_BLOCK bytes and pumps once
// per block. A block takes about 0.2 ms to read and fold, so a run still pumps
// thousands of times a second. The holes of a sparse file are not read, and
// cost no block.

// The standard CRC-32 (check value 0xCBF43926) of every byte of the regular
// file name of the directory open as dir_fd, read a block at a time; pumps one
// message per block and always reads the file to its end once begun. Only a
// regular file is read: the name is opened without following a link and
// without waiting, and what it opened is checked to be a regular file, and,
// when device is given (the device the listing saw the file on), one on that
// device: a file on another one (a mount put in its place) is not read either.
// Anything else (a file that cannot be opened, a link, a FIFO, a device, a
// directory) gets 0, the CRC of no bytes, so the recording and the comparison
// give such a file the same value. A read error ends the file like its end:
// the CRC of the bytes read so far. Content reads abandoned (korvalin-cli
// stopped at once) end it too, with ECANCELED. error, when given, becomes the
// errno of a failure to open or read the file, or 0 when it was read whole (or
// is no regular file, which is not read).
uint32_t file_crc32_at(int dir_fd, const char* name, int* error = nullptr,
                       const uint64_t* device = nullptr);
// The same for the file a walk's search has just yielded: read ahead on the
// workers where the walk reads ahead, with the same pump steps (one per block
// the read took) and the same result and error.
uint32_t found_crc32(const ffblk& found, int* error);

// The CRC-32 as the read-ahead folds and joins it.
extern const ContentDigest CRC32_DIGEST;
