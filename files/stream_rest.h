// Reading an open file from where its stream stands to its end into memory,
// in one piece: how the comparison takes in the data file's entries.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

enum class RestRead { read, cancelled, failed };

// Appends the bytes of stream from its position on to *bytes, a block of
// 1 MiB at a time; *bytes is sized once from the file's length, so that
// reading does not copy it to grow. between_blocks, when given, is called
// after every full block, and a false answer stops the read (cancelled).
// *start becomes the position read from, which the stream is given back
// whatever the outcome. failed, with the errno in *error, when the position
// cannot be told, a read fails, or after a complete read the position cannot
// be given back.
RestRead read_stream_rest(FILE* stream, std::string* bytes, uint64_t* start, int* error,
                          bool (*between_blocks)() = nullptr);
