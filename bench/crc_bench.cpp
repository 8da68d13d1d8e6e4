// Throughput of our CRC-32 against zlib's crc32() and ISA-L's crc32_gzip_refl(),
// over one 1 GiB buffer in memory and over one cached 1 GiB file read whole.
// Usage: korvalin-crc-bench [directory for the temporary file, default /tmp]
#include "record/crc32.h"
#include "record/file_checksum.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <isa-l/crc.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

constexpr size_t TOTAL = size_t{1} << 30;
constexpr size_t BLOCK = 64 * 1024;
constexpr int ROUNDS = 3;

// Each continues a CRC the way zlib's crc32() does.
using Crc = uint32_t (*)(uint32_t crc, const unsigned char* data, size_t size);

uint32_t ours(uint32_t crc, const unsigned char* p, size_t n) {
    return crc32_update(crc, p, n);
}
uint32_t zlib(uint32_t crc, const unsigned char* p, size_t n) {
    // zlib takes a 32-bit length.
    for (size_t done = 0; done < n;) {
        const size_t step = std::min<size_t>(n - done, size_t{1} << 30);
        crc = static_cast<uint32_t>(crc32(crc, p + done, static_cast<uInt>(step)));
        done += step;
    }
    return crc;
}
uint32_t isal(uint32_t crc, const unsigned char* p, size_t n) {
    return crc32_gzip_refl(crc, p, n);
}

struct Peer {
    const char* name;
    Crc crc;
};
constexpr Peer peers[] = {{"ours", ours}, {"zlib", zlib}, {"isa-l", isal}};

template <typename F> double best_gbps(F f) {
    double best = 1e30;
    for (int round = 0; round < ROUNDS; ++round) {
        const auto start = std::chrono::steady_clock::now();
        f();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return TOTAL / 1e9 / best;
}

// What a peer's file checksum would be: read() in 64 KiB blocks, one call a block.
uint32_t peer_file_crc(Crc crc, const char* path) {
    static unsigned char block[BLOCK];
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    uint32_t value = 0;
    ssize_t got;
    while ((got = read(fd, block, BLOCK)) > 0) {
        value = crc(value, block, static_cast<size_t>(got));
    }
    close(fd);
    return value;
}

void print_row(const char* what, const double gbps[3]) {
    std::printf("%-26s %7.2f %7.2f %7.2f %10.2fx %9.2fx\n", what, gbps[0], gbps[1], gbps[2],
                gbps[0] / gbps[1], gbps[0] / gbps[2]);
}

} // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    std::vector<unsigned char> buffer(TOTAL);
    std::mt19937_64 random(12345);
    for (size_t i = 0; i < TOTAL; i += 8) {
        const uint64_t v = random();
        std::memcpy(&buffer[i], &v, 8);
    }
    const uint32_t expected = zlib(0, buffer.data(), TOTAL);
    int status = 0;
    auto check = [&](const char* name, uint32_t got) {
        if (got != expected) {
            std::fprintf(stderr, "%s: CRC %08x, expected %08x\n", name, got, expected);
            status = 1;
        }
    };

    std::printf("CRC-32, GB/s, best of %d         ours    zlib   isa-l  ours/zlib ours/isa-l\n",
                ROUNDS);
    double memory[3];
    for (int i = 0; i < 3; ++i) {
        uint32_t got = 0;
        memory[i] = best_gbps([&] { got = peers[i].crc(0, buffer.data(), TOTAL); });
        check(peers[i].name, got);
    }
    print_row("1 GiB in memory", memory);

    const std::string path = dir + "/korvalin-crc-bench.tmp";
    FILE* out = std::fopen(path.c_str(), "wb");
    const bool written = out && std::fwrite(buffer.data(), 1, TOTAL, out) == TOTAL;
    if (out && std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
    }
    buffer = {};
    if (!written) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::remove(path.c_str());
        return 1;
    }
    peer_file_crc(ours, path.c_str()); // once through, so the page cache holds the file

    double file[3];
    for (int i = 0; i < 3; ++i) {
        uint32_t got = 0;
        file[i] = best_gbps([&] {
            got = i == 0 ? file_crc32(path.c_str()) : peer_file_crc(peers[i].crc, path.c_str());
        });
        check(peers[i].name, got);
    }
    std::remove(path.c_str());
    print_row("1 GiB cached file, 64 KiB", file);
    return status;
}
