// The CRC-32 kernel beside ISA-L's crc32_gzip_refl(), in one process: first
// every core this processor can run is held against ISA-L and zlib for every
// length 0 to 4096 at every alignment 0 to 63; then the kernel is timed in
// cache (one 64 KiB buffer folded over and over, as the checksum's blocks are
// folded right after read() brought them) and streaming 1 GiB from memory,
// alternating with ISA-L round by round, the median of the rounds' ratios.
// Usage: korvalin-crc-bench [ROWS_FILE]   (rows for the table of `make bench`)
#include "record/crc32.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <isa-l/crc.h>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

constexpr int ROUNDS = 11;
constexpr size_t IN_CACHE = 64 * 1024;
constexpr size_t IN_CACHE_TOTAL = size_t{1} << 30; // folded per round
constexpr size_t STREAMED = size_t{1} << 30;

using Crc = uint32_t (*)(uint32_t crc, const unsigned char* data, size_t size);

Crc32Path forced;
uint32_t ours(uint32_t crc, const unsigned char* p, size_t n) {
    return crc32_update_path(forced, crc, p, n);
}
uint32_t isal(uint32_t crc, const unsigned char* p, size_t n) {
    return crc32_gzip_refl(crc, p, n);
}

// Seconds to fold total bytes of buffer (a size dividing total) in passes.
double seconds(Crc crc, const std::vector<unsigned char>& buffer, size_t total, uint32_t* out) {
    const auto start = std::chrono::steady_clock::now();
    uint32_t value = 0;
    for (size_t done = 0; done < total; done += buffer.size())
        value = crc(value, buffer.data(), buffer.size());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    *out = value;
    return took.count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Result {
    double ours_gbps, isal_gbps, ratio; // ratio of times, ours / ISA-L
};

Result race(const std::vector<unsigned char>& buffer, size_t total) {
    std::vector<double> ours_s, isal_s, ratios;
    for (int round = 0; round < ROUNDS; ++round) {
        uint32_t a = 0;
        uint32_t b = 0;
        double t_ours;
        double t_isal;
        if (round % 2 == 0) {
            t_ours = seconds(ours, buffer, total, &a);
            t_isal = seconds(isal, buffer, total, &b);
        } else {
            t_isal = seconds(isal, buffer, total, &b);
            t_ours = seconds(ours, buffer, total, &a);
        }
        if (a != b) {
            std::fprintf(stderr, "CRC %08x, ISA-L %08x\n", a, b);
            std::exit(1);
        }
        ours_s.push_back(t_ours);
        isal_s.push_back(t_isal);
        ratios.push_back(t_ours / t_isal);
    }
    return {total / 1e9 / median(ours_s), total / 1e9 / median(isal_s), median(ratios)};
}

// Every core this machine runs against ISA-L and zlib; the number of mismatches.
int agreement(const std::vector<unsigned char>& bytes) {
    int wrong = 0;
    for (int path = 0; path <= static_cast<int>(crc32_chosen_path()); ++path) {
        for (size_t align = 0; align < 64; ++align) {
            for (size_t length = 0; length <= 4096; ++length) {
                const unsigned char* p = bytes.data() + align;
                const uint32_t got = crc32_update_path(static_cast<Crc32Path>(path), 0, p, length);
                if (got != crc32_gzip_refl(0, p, length) ||
                    got != crc32(0, p, static_cast<uInt>(length))) {
                    if (wrong++ < 5)
                        std::fprintf(stderr, "%s: length %zu alignment %zu wrong\n",
                                     crc32_path_name(static_cast<Crc32Path>(path)), length, align);
                }
            }
        }
    }
    return wrong;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<unsigned char> streamed(STREAMED);
    std::mt19937_64 random(12345);
    for (size_t i = 0; i < STREAMED; i += 8) {
        const uint64_t v = random();
        std::memcpy(&streamed[i], &v, 8);
    }
    if (agreement(streamed) != 0)
        return 1;
    std::printf("\nCRC-32 kernel: every core this processor runs agrees with ISA-L and zlib at "
                "lengths 0-4096, alignments 0-63\n");
    const std::vector<unsigned char> cached(streamed.begin(), streamed.begin() + IN_CACHE);
    std::printf("GB/s, median of %d alternating rounds; crc32_update takes the %s core\n", ROUNDS,
                crc32_path_name(crc32_chosen_path()));
    std::printf("  %-8s %12s %12s %12s\n", "core", "in cache", "ISA-L", "ours/ISA-L");
    Result chosen_cached{};
    for (int path = 0; path <= static_cast<int>(crc32_chosen_path()); ++path) {
        forced = static_cast<Crc32Path>(path);
        const Result r = race(cached, IN_CACHE_TOTAL / (forced == Crc32Path::table ? 8 : 1));
        std::printf("  %-8s %12.2f %12.2f %12.3f\n", crc32_path_name(forced), r.ours_gbps,
                    r.isal_gbps, r.ratio);
        chosen_cached = r;
    }
    forced = crc32_chosen_path();
    const Result memory = race(streamed, STREAMED);
    std::printf("  %-8s %12.2f %12.2f %12.3f   (1 GiB streamed from memory)\n",
                crc32_path_name(forced), memory.ours_gbps, memory.isal_gbps, memory.ratio);

    if (argc > 1) {
        FILE* rows = std::fopen(argv[1], "w");
        if (!rows)
            return 1;
        const std::string core = std::string("CRC-32 kernel (") + crc32_path_name(forced) + ")";
        std::fprintf(
            rows, "%s, 64 KiB in cache\t%.2f GB/s\tISA-L crc32_gzip_refl\t%.2f GB/s\t%.3f\t1.00\n",
            core.c_str(), chosen_cached.ours_gbps, chosen_cached.isal_gbps, chosen_cached.ratio);
        std::fprintf(
            rows,
            "%s, 1 GiB from memory\t%.2f GB/s\tISA-L crc32_gzip_refl\t%.2f GB/s\t%.3f\t1.00\n",
            core.c_str(), memory.ours_gbps, memory.isal_gbps, memory.ratio);
        if (std::fclose(rows) != 0)
            return 1;
    }
    return 0;
}
