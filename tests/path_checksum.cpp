/*
 * Resolves path from the current directory and forwards error to file_crc32_at.
 */
#include "tests/path_checksum.h"

#include "record/file_checksum.h"

#include <fcntl.h>

uint32_t file_crc32(const char* path, int* error) {
    return file_crc32_at(AT_FDCWD, path, error);
}
