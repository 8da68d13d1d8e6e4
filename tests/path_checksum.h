// The checksum of a file named by its path, for the tests: file_crc32_at from
// the current directory.
#pragma once

#include <cstdint>

uint32_t file_crc32(const char* path, int* error = nullptr);
