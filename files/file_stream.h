// Streams over the program's own files: a descriptor opened by files/ taken
// into stdio, for the program's readers and writers of formats.
#pragma once

#include <cstdio>

// fdopen(fd, mode). When no stream can be had, fd is closed and nullptr
// comes back with errno as fdopen left it.
FILE* stream_of_descriptor(int fd, const char* mode);

// Opens the regular file at path to read, as open_regular_file opens it (no
// waiting on a FIFO, nothing but a regular file), as a stream. nullptr, with
// errno, when it cannot be opened; nullptr with *not_regular true when
// something other than a regular file stands there.
FILE* open_regular_stream(const char* path, bool* not_regular);
