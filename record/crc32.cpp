#include "record/crc32.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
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

// x^exponent modulo the polynomial, bit-reflected over 32 bits and shifted up
// by one, as the folding multiplies by it.
constexpr long long fold_multiplier(int exponent) {
    constexpr uint64_t FULL = 0x104C11DB7; // the polynomial with its x^32 term
    uint64_t r = 1;
    for (int i = 0; i < exponent; ++i) {
        r <<= 1;
        if (r >> 32)
            r ^= FULL;
    }
    uint64_t reflected = 0;
    for (int bit = 0; bit < 32; ++bit)
        reflected |= ((r >> bit) & 1) << (31 - bit);
    return static_cast<long long>(reflected << 1);
}

// Folding: a 16-byte block B, D bits before the block it is added to, is
// replaced by lo(B) * (x^(D+32) mod P) + hi(B) * (x^(D-32) mod P), which has the
// same remainder. The multipliers are for D bits, low half first.
struct FoldPair {
    long long lo;
    long long hi;
};
constexpr FoldPair fold_pair(int distance) {
    return {fold_multiplier(distance + 32), fold_multiplier(distance - 32)};
}
constexpr FoldPair FOLD_128 = fold_pair(128);
constexpr FoldPair FOLD_256 = fold_pair(256);
constexpr FoldPair FOLD_512 = fold_pair(512);
constexpr FoldPair FOLD_1024 = fold_pair(1024);
constexpr FoldPair FOLD_2048 = fold_pair(2048);
// The published constants of the 128-bit folding.
static_assert(FOLD_128.lo == 0x1751997d0 && FOLD_128.hi == 0xccaa009e);
static_assert(FOLD_512.lo == 0x154442bd4 && FOLD_512.hi == 0x1c6e41596);

#ifdef KORVALIN_CRC_X86

__attribute__((target("pclmul"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

inline __m128i load(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline __m128i pair128(FoldPair k) {
    return _mm_set_epi64x(k.hi, k.lo);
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
    const __m128i k512 = pair128(FOLD_512);
    for (; n >= 64; p += 64, n -= 64) {
        x0 = fold(x0, k512, load(p));
        x1 = fold(x1, k512, load(p + 16));
        x2 = fold(x2, k512, load(p + 32));
        x3 = fold(x3, k512, load(p + 48));
    }
    const __m128i k128 = pair128(FOLD_128);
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

__attribute__((target("avx2"))) inline __m256i pair256(FoldPair k) {
    return _mm256_set_epi64x(k.hi, k.lo, k.hi, k.lo);
}

// The two 16-byte lanes of y folded into one, then the tail's 16-byte blocks.
__attribute__((target("avx2,vpclmulqdq,pclmul"))) uint32_t
finish256(__m256i y, const unsigned char* p, size_t n) {
    const __m128i k128 = pair128(FOLD_128);
    __m128i x = fold(_mm256_castsi256_si128(y), k128, _mm256_extracti128_si256(y, 1));
    for (; n >= 16; p += 16, n -= 16) {
        x = fold(x, k128, load(p));
    }
    return finish(x, p, n);
}

// Eight 16-byte lanes in four 32-byte registers, 128 bytes a step.
__attribute__((target("avx2,vpclmulqdq,pclmul"))) uint32_t
vclmul_register(uint32_t r, const unsigned char* p, size_t n) {
    if (n < 256) {
        return clmul_register(r, p, n);
    }
    __m256i y0 = _mm256_xor_si256(load256(p),
                                  _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(r))));
    __m256i y1 = load256(p + 32);
    __m256i y2 = load256(p + 64);
    __m256i y3 = load256(p + 96);
    p += 128;
    n -= 128;
    const __m256i k1024 = pair256(FOLD_1024);
    for (; n >= 128; p += 128, n -= 128) {
        y0 = fold(y0, k1024, load256(p));
        y1 = fold(y1, k1024, load256(p + 32));
        y2 = fold(y2, k1024, load256(p + 64));
        y3 = fold(y3, k1024, load256(p + 96));
    }
    const __m256i k256 = pair256(FOLD_256);
    __m256i y = fold(fold(fold(y0, k256, y1), k256, y2), k256, y3);
    for (; n >= 32; p += 32, n -= 32) {
        y = fold(y, k256, load256(p));
    }
    return finish256(y, p, n);
}

// The two products and the next block in one three-way XOR (vpternlogq 0x96).
__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i fold(__m512i z, __m512i k,
                                                                  __m512i next) {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(z, k, 0x00),
                                     _mm512_clmulepi64_epi128(z, k, 0x11), next, 0x96);
}

__attribute__((target("avx512f"))) inline __m512i load512(const unsigned char* p) {
    return _mm512_loadu_si512(p);
}

__attribute__((target("avx512f"))) inline __m512i pair512(FoldPair k) {
    return _mm512_set_epi64(k.hi, k.lo, k.hi, k.lo, k.hi, k.lo, k.hi, k.lo);
}

// Sixteen 16-byte lanes in four 64-byte registers, 256 bytes a step.
__attribute__((target("avx512f,vpclmulqdq,avx2,pclmul"))) uint32_t
avx512_register(uint32_t r, const unsigned char* p, size_t n) {
    if (n < 512) {
        return vclmul_register(r, p, n);
    }
    __m512i z0 = _mm512_xor_si512(load512(p),
                                  _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(r))));
    __m512i z1 = load512(p + 64);
    __m512i z2 = load512(p + 128);
    __m512i z3 = load512(p + 192);
    p += 256;
    n -= 256;
    const __m512i k2048 = pair512(FOLD_2048);
    for (; n >= 256; p += 256, n -= 256) {
        z0 = fold(z0, k2048, load512(p));
        z1 = fold(z1, k2048, load512(p + 64));
        z2 = fold(z2, k2048, load512(p + 128));
        z3 = fold(z3, k2048, load512(p + 192));
    }
    const __m512i k512 = pair512(FOLD_512);
    __m512i z = fold(fold(fold(z0, k512, z1), k512, z2), k512, z3);
    for (; n >= 64; p += 64, n -= 64) {
        z = fold(z, k512, load512(p));
    }
    // The lower half's lanes lie 32 bytes before the upper half's. (The
    // zero-masking extracts keep the compiler from seeing undefined lanes.)
    const __m256i k256 = pair256(FOLD_256);
    __m256i y = fold(_mm512_maskz_extracti64x4_epi64(0xFF, z, 0), k256,
                     _mm512_maskz_extracti64x4_epi64(0xFF, z, 1));
    for (; n >= 32; p += 32, n -= 32) {
        y = fold(y, k256, load256(p));
    }
    return finish256(y, p, n);
}

#endif

using Core = uint32_t (*)(uint32_t, const unsigned char*, size_t);

Core core_of(Crc32Path path) {
#ifdef KORVALIN_CRC_X86
    switch (path) {
    case Crc32Path::table:
        break;
    case Crc32Path::clmul:
        return clmul_register;
    case Crc32Path::vclmul:
        return vclmul_register;
    case Crc32Path::avx512:
        return avx512_register;
    }
#else
    (void)path;
#endif
    return table_register;
}

uint32_t run(Core core, uint32_t crc, const void* data, size_t size) {
    return ~core(~crc, static_cast<const unsigned char*>(data), size);
}

bool has(uint64_t bits, uint64_t wanted) {
    return (bits & wanted) == wanted;
}

// Multiplication of two polynomials modulo the CRC's, in its reflected form
// (bit 31 is x^0).
constexpr uint32_t multiply_mod(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t m = 1u << 31; m; m >>= 1) {
        if (a & m)
            product ^= b;
        b = b & 1 ? (b >> 1) ^ POLYNOMIAL : b >> 1;
    }
    return product;
}

// x^(2^n) modulo the polynomial, n = 0..63.
constexpr std::array<uint32_t, 64> make_powers() {
    std::array<uint32_t, 64> powers{};
    uint32_t p = 1u << 30; // x^1
    for (uint32_t& power : powers) {
        power = p;
        p = multiply_mod(p, p);
    }
    return powers;
}
constexpr auto powers = make_powers();

} // namespace

uint32_t crc32_combine(uint32_t first, uint32_t second, uint64_t second_length) {
    // first times x^(8 * second_length): the bits of second_length's bytes.
    uint32_t shift = 1u << 31; // x^0
    for (int n = 3; second_length; second_length >>= 1, ++n)
        if (second_length & 1)
            shift = multiply_mod(powers[n & 63], shift);
    return multiply_mod(shift, first) ^ second;
}

uint32_t crc32_zeros(uint32_t crc, uint64_t count) {
    // Zeros shift the register, which holds the CRC inverted, by x^(8 * count).
    return ~crc32_combine(~crc, 0, count);
}

uint32_t crc32_update(uint32_t crc, const void* data, size_t size) {
    static const Core core = core_of(crc32_chosen_path());
    return run(core, crc, data, size);
}

uint32_t crc32_update_path(Crc32Path path, uint32_t crc, const void* data, size_t size) {
    return run(core_of(path), crc, data, size);
}

const char* crc32_path_name(Crc32Path path) {
    switch (path) {
    case Crc32Path::table:
        return "table";
    case Crc32Path::clmul:
        return "clmul";
    case Crc32Path::vclmul:
        return "vclmul";
    case Crc32Path::avx512:
        return "avx512";
    }
    return "?";
}

Crc32Path crc32_widest_path(const CpuidBits& bits) {
    constexpr uint32_t PCLMULQDQ = 1u << 1;
    constexpr uint32_t OSXSAVE = 1u << 27;
    constexpr uint32_t AVX = 1u << 28;
    constexpr uint32_t AVX2 = 1u << 5;
    constexpr uint32_t AVX512F = 1u << 16;
    constexpr uint32_t VPCLMULQDQ = 1u << 10;
    constexpr uint64_t YMM_STATE = 0x6;  // SSE and AVX registers
    constexpr uint64_t ZMM_STATE = 0xE0; // opmask and the upper and extra ZMM registers
    if (!has(bits.leaf1_ecx, PCLMULQDQ))
        return Crc32Path::table;
    // The wide registers count only when the system saves them.
    if (!has(bits.leaf1_ecx, OSXSAVE | AVX) || !has(bits.xcr0, YMM_STATE) ||
        !has(bits.leaf7_ebx, AVX2) || !has(bits.leaf7_ecx, VPCLMULQDQ))
        return Crc32Path::clmul;
    if (!has(bits.leaf7_ebx, AVX512F) || !has(bits.xcr0, ZMM_STATE))
        return Crc32Path::vclmul;
    return Crc32Path::avx512;
}

CpuidBits crc32_cpuid() {
    CpuidBits bits;
#ifdef KORVALIN_CRC_X86
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d))
        bits.leaf1_ecx = c;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
        bits.leaf7_ebx = b;
        bits.leaf7_ecx = c;
    }
    // XGETBV may be executed only when the system has enabled it.
    if (bits.leaf1_ecx & (1u << 27)) {
        unsigned lo, hi;
        __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        bits.xcr0 = (uint64_t{hi} << 32) | lo;
    }
#endif
    return bits;
}

Crc32Path crc32_chosen_path() {
    static const Crc32Path path = crc32_widest_path(crc32_cpuid());
    return path;
}
