// Paths made to collide: for the lookup's tests and benchmark. The index's
// hash was once unkeyed (the function below); anyone could invert it and
// make a data file whose paths all land in one slot, so that building the
// index cost a probe per entry already there. A keyed hash must treat these
// paths as it treats any others.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace colliding {

constexpr uint64_t MULTIPLIER = 0x9E3779B97F4A7C15ull;

// The index's hash before it took a key.
inline uint64_t unkeyed_hash(std::string_view path) {
    uint64_t hash = path.size() * MULTIPLIER;
    for (size_t i = 0;; i += 8) {
        const size_t n = path.size() - i < 8 ? path.size() - i : 8;
        uint64_t word = 0;
        std::memcpy(&word, path.data() + i, n);
        hash = (hash ^ word) * MULTIPLIER;
        hash ^= hash >> 29;
        if (n < 8) {
            break;
        }
    }
    hash *= MULTIPLIER;
    return hash ^ (hash >> 32);
}

// The inverse of one step of it: h = f(x) with f(x) = g(x * MULTIPLIER),
// g(y) = y ^ (y >> 29).
inline uint64_t unstep(uint64_t h) {
    uint64_t inverse = MULTIPLIER; // of MULTIPLIER, mod 2^64, by Newton's steps
    for (int i = 0; i < 6; ++i) {
        inverse *= 2 - MULTIPLIER * inverse;
    }
    return (h ^ (h >> 29) ^ (h >> 58)) * inverse;
}

// count distinct paths of 16 bytes, all with one and the same unkeyed hash:
// the last eight bytes name the path ("/c" and six hex digits), the first
// eight are solved for (any bytes but NUL, which no path holds).
inline std::vector<std::string> paths_in_one_unkeyed_slot(size_t count) {
    constexpr uint64_t TARGET = 0x5EED5EED5EED5EEDull; // the state after the last step
    const uint64_t h0 = 16 * MULTIPLIER;
    const uint64_t h2 = unstep(TARGET); // a word of 0 follows the 16 bytes
    std::vector<std::string> paths;
    paths.reserve(count);
    for (size_t i = 0; paths.size() < count; ++i) {
        char tail[16];
        std::snprintf(tail, sizeof tail, "/c%06zx", i);
        uint64_t w2 = 0;
        std::memcpy(&w2, tail, 8);
        const uint64_t h1 = unstep(h2) ^ w2;
        const uint64_t w1 = unstep(h1) ^ h0;
        std::string path(16, '\0');
        std::memcpy(path.data(), &w1, 8);
        std::memcpy(path.data() + 8, &w2, 8);
        if (path.find('\0') == std::string::npos) {
            paths.push_back(path);
        }
    }
    return paths;
}

// count plain paths of the same length.
inline std::vector<std::string> plain_paths(size_t count) {
    std::vector<std::string> paths;
    paths.reserve(count);
    char path[32];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(path, sizeof path, "/plain/f%08zu", i);
        paths.push_back(path);
    }
    return paths;
}

} // namespace colliding
