#include "record/crc32.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KORVALIN_CRC_X86 1
#endif

// The cores work on the running register (the CRC before its final inversion).

namespace {

constexpr uint32_t POLYNOMIAL = 0xEDB88320;

// tables[0] is the classic byte table; tables[k][n] is the register after byte n
// was followed by k zero bytes, so eight bytes are folded in with eight lookups.
constexpr std::array<std::array<uint32_t, 256>, 8> make_tables() {
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1) ? (c >> 1) ^ POLYNOMIAL : c >> 1;
        }
        t[0][n] = c;
    }
    for (size_t k = 1; k < 8; ++k) {
        for (size_t n = 0; n < 256; ++n) {
            t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
        }
    }
    return t;
}

constexpr auto tables = make_tables();
static_assert(tables[0][1] == 0x77073096 && tables[0][255] == 0x2D02EF8D);

uint32_t table_register(uint32_t r, const unsigned char* p, size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        for (; n >= 8; p += 8, n -= 8) {
            uint32_t lo;
            uint32_t hi;
            std::memcpy(&lo, p, 4);
            std::memcpy(&hi, p + 4, 4);
            lo ^= r;
            r = tables[7][lo & 0xFF] ^ tables[6][(lo >> 8) & 0xFF] ^ tables[5][(lo >> 16) & 0xFF] ^
                tables[4][lo >> 24] ^ tables[3][hi & 0xFF] ^ tables[2][(hi >> 8) & 0xFF] ^
                tables[1][(hi >> 16) & 0xFF] ^ tables[0][hi >> 24];
        }
    }
    for (; n > 0; ++p, --n) {
        r = (r >> 8) ^ tables[0][(r ^ *p) & 0xFF];
    }
    return r;
}

#ifdef KORVALIN_CRC_X86

// Folding: a 16-byte block B, D bits before the block it is added to, is
// replaced by lo(B) * (x^(D+32) mod P) + hi(B) * (x^(D-32) mod P), which has the
// same remainder. The multipliers are bit-reflected over 33 bits, low half first.
constexpr long long FOLD_128[2] = {0x1751997d0, 0xccaa009e};
constexpr long long FOLD_256[2] = {0xf1da05aa, 0x15a546366};
constexpr long long FOLD_512[2] = {0x154442bd4, 0x1c6e41596};
constexpr long long FOLD_1024[2] = {0x1e88ef372, 0x14a7fe880};

__attribute__((target("pclmul"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

inline __m128i load(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The folded 16 bytes have the remainder of everything before them, so the
// register of the whole is the table register of those bytes from zero, continued
// over the tail.
uint32_t finish(__m128i x, const unsigned char* tail, size_t n) {
    alignas(16) unsigned char bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), x);
    return table_register(table_register(0, bytes, 16), tail, n);
}

// Four 16-byte lanes, 64 bytes a step.
__attribute__((target("pclmul"))) uint32_t clmul_register(uint32_t r, const unsigned char* p,
                                                          size_t n) {
    if (n < 64) {
        return table_register(r, p, n);
    }
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(r)));
    __m128i x1 = load(p + 16);
    __m128i x2 = load(p + 32);
    __m128i x3 = load(p + 48);
    p += 64;
    n -= 64;
    const __m128i k512 = _mm_set_epi64x(FOLD_512[1], FOLD_512[0]);
    for (; n >= 64; p += 64, n -= 64) {
        x0 = fold(x0, k512, load(p));
        x1 = fold(x1, k512, load(p + 16));
        x2 = fold(x2, k512, load(p + 32));
        x3 = fold(x3, k512, load(p + 48));
    }
    const __m128i k128 = _mm_set_epi64x(FOLD_128[1], FOLD_128[0]);
    __m128i x = fold(fold(fold(x0, k128, x1), k128, x2), k128, x3);
    for (; n >= 16; p += 16, n -= 16) {
        x = fold(x, k128, load(p));
    }
    return finish(x, p, n);
}

__attribute__((target("avx2,vpclmulqdq"))) inline __m256i fold(__m256i y, __m256i k, __m256i next) {
    return _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(y, k, 0x00),
                                             _mm256_clmulepi64_epi128(y, k, 0x11)),
                            next);
}

__attribute__((target("avx2"))) inline __m256i load256(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline __m256i pair(const long long k[2]) {
    return _mm256_set_epi64x(k[1], k[0], k[1], k[0]);
}

// Eight 16-byte lanes in four 32-byte registers, 128 bytes a step.
__attribute__((target("avx2,vpclmulqdq,pclmul"))) uint32_t
vclmul_register(uint32_t r, const unsigned char* p, size_t n) {
    if (n < 256) {
        return clmul_register(r, p, n);
    }
    __m256i y0 =
        _mm256_xor_si256(load256(p), _mm256_set_epi32(0, 0, 0, 0, 0, 0, 0, static_cast<int>(r)));
    __m256i y1 = load256(p + 32);
    __m256i y2 = load256(p + 64);
    __m256i y3 = load256(p + 96);
    p += 128;
    n -= 128;
    const __m256i k1024 = pair(FOLD_1024);
    for (; n >= 128; p += 128, n -= 128) {
        y0 = fold(y0, k1024, load256(p));
        y1 = fold(y1, k1024, load256(p + 32));
        y2 = fold(y2, k1024, load256(p + 64));
        y3 = fold(y3, k1024, load256(p + 96));
    }
    const __m256i k256 = pair(FOLD_256);
    __m256i y = fold(fold(fold(y0, k256, y1), k256, y2), k256, y3);
    for (; n >= 32; p += 32, n -= 32) {
        y = fold(y, k256, load256(p));
    }
    const __m128i k128 = _mm_set_epi64x(FOLD_128[1], FOLD_128[0]);
    __m128i x = fold(_mm256_castsi256_si128(y), k128, _mm256_extracti128_si256(y, 1));
    for (; n >= 16; p += 16, n -= 16) {
        x = fold(x, k128, load(p));
    }
    return finish(x, p, n);
}

#endif

using Core = uint32_t (*)(uint32_t, const unsigned char*, size_t);

Core fastest_core() {
#ifdef KORVALIN_CRC_X86
    if (crc32_vclmul_available()) {
        return vclmul_register;
    }
    if (crc32_clmul_available()) {
        return clmul_register;
    }
#endif
    return table_register;
}

uint32_t run(Core core, uint32_t crc, const void* data, size_t size) {
    return ~core(~crc, static_cast<const unsigned char*>(data), size);
}

} // namespace

uint32_t crc32_update(uint32_t crc, const void* data, size_t size) {
    static const Core core = fastest_core();
    return run(core, crc, data, size);
}

uint32_t crc32_update_table(uint32_t crc, const void* data, size_t size) {
    return run(table_register, crc, data, size);
}

#ifdef KORVALIN_CRC_X86

bool crc32_clmul_available() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul");
}

bool crc32_vclmul_available() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("avx2") &&
           __builtin_cpu_supports("vpclmulqdq");
}

uint32_t crc32_update_clmul(uint32_t crc, const void* data, size_t size) {
    return run(clmul_register, crc, data, size);
}

uint32_t crc32_update_vclmul(uint32_t crc, const void* data, size_t size) {
    return run(vclmul_register, crc, data, size);
}

#else

bool crc32_clmul_available() {
    return false;
}
bool crc32_vclmul_available() {
    return false;
}
uint32_t crc32_update_clmul(uint32_t crc, const void* data, size_t size) {
    return crc32_update_table(crc, data, size);
}
uint32_t crc32_update_vclmul(uint32_t crc, const void* data, size_t size) {
    return crc32_update_table(crc, data, size);
}

#endif
