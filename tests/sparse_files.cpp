#include "tests/sparse_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

namespace drive {

namespace {

uint32_t combined(uint32_t first, uint32_t second, uint64_t second_length) {
    return static_cast<uint32_t>(
        crc32_combine64(first, second, static_cast<z_off64_t>(second_length)));
}

} // namespace

std::string run_bytes(const DataRun& run, size_t index) {
    std::string bytes(run.length, '\0');
    for (uint64_t i = 0; i < run.length; ++i)
        bytes[i] = static_cast<char>((i * 131 + 1 + 77 * index) ^ (i >> 9));
    return bytes;
}

void write_layout(const std::string& path, const Layout& layout) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    for (size_t i = 0; i < layout.data.size(); ++i) {
        const std::string bytes = run_bytes(layout.data[i], i);
        ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(layout.data[i].at)),
                  static_cast<ssize_t>(bytes.size()));
    }
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(layout.size)), 0);
    close(fd);
}

std::string layout_bytes(const Layout& layout) {
    std::string bytes(layout.size, '\0');
    for (size_t i = 0; i < layout.data.size(); ++i)
        bytes.replace(layout.data[i].at, layout.data[i].length, run_bytes(layout.data[i], i));
    return bytes;
}

uint32_t zlib_crc(const std::string& bytes) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

uint32_t zlib_zeros_crc(uint64_t count) {
    const std::string mib(MIB, '\0');
    uint32_t power = zlib_crc(mib); // the CRC of length zeros
    uint64_t length = MIB;
    uint32_t crc = 0;
    for (uint64_t mibs = count / MIB; mibs; mibs >>= 1) {
        if (mibs & 1)
            crc = combined(crc, power, length);
        if (mibs > 1) {
            power = combined(power, power, length);
            length *= 2;
        }
    }
    const uint64_t rest = count % MIB;
    return combined(crc, zlib_crc(mib.substr(0, rest)), rest);
}

uint32_t zlib_layout_crc(const Layout& layout) {
    uint32_t crc = 0;
    uint64_t at = 0;
    for (size_t i = 0; i < layout.data.size(); ++i) {
        const DataRun& run = layout.data[i];
        crc = combined(crc, zlib_zeros_crc(run.at - at), run.at - at);
        crc = combined(crc, zlib_crc(run_bytes(run, i)), run.length);
        at = run.at + run.length;
    }
    return combined(crc, zlib_zeros_crc(layout.size - at), layout.size - at);
}

} // namespace drive
