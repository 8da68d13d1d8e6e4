// Sparse files for the tests: a layout of data runs with holes between them,
// written without its holes, and its CRC-32 computed independently with
// zlib, without materialising the holes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace drive {

constexpr uint64_t MIB = uint64_t{1} << 20;
constexpr uint64_t GIB = uint64_t{1} << 30;

struct DataRun {
    uint64_t at;
    uint64_t length;
};

struct Layout {
    std::string name;
    std::vector<DataRun> data; // in the file's order; the rest is holes
    uint64_t size;
};

// The bytes of the index-th data run of a layout: they differ from run to
// run, zeros among them.
std::string run_bytes(const DataRun& run, size_t index);
// Writes layout to path: its data runs, and holes elsewhere.
void write_layout(const std::string& path, const Layout& layout);
// What a plain read of a small layout gives.
std::string layout_bytes(const Layout& layout);
// zlib's CRC-32 of bytes.
uint32_t zlib_crc(const std::string& bytes);
// zlib's CRC-32 of count zero bytes: from the plain CRC of 1 MiB of zeros,
// doubled with crc32_combine64, and the rest read plainly.
uint32_t zlib_zeros_crc(uint64_t count);
// zlib's CRC-32 of a layout of any size, joined with crc32_combine64.
uint32_t zlib_layout_crc(const Layout& layout);

} // namespace drive
