/*
 * Turns descriptors into stdio streams: the opener by path hands its descriptor to the wrapper,
 * which closes it if fdopen fails.
 */
#include "files/file_stream.h"

#include "files/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

FILE* stream_of_descriptor(int fd, const char* mode) {
    FILE* stream = fdopen(fd, mode);
    if (!stream) {
        // close may overwrite errno, so fdopen's value is kept across it.
        const int error = errno;
        close(fd);
        errno = error;
    }
    return stream;
}

FILE* open_regular_stream(const char* path, bool* not_regular) {
    *not_regular = false;
    const int fd = open_regular_file(path, O_RDONLY);
    if (fd == NOT_A_REGULAR_FILE) {
        *not_regular = true;
        return nullptr;
    }
    if (fd < 0)
        return nullptr;
    return stream_of_descriptor(fd, "rb");
}
