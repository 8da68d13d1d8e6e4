/*
 * Checks the CRC-32 cores against zlib, and against ISA-L where the build has it, then the
 * functions that join CRCs and choose a core. The parameterised tests run once per core and reach
 * it through crc32_update_path, so a core is tested even when the dispatcher would pick a wider
 * one. The combine and zeros tests take crc32_update as their reference, so a broken core can make
 * them fail too. The choice of core is tested with made-up CPUID bits, which need no particular
 * processor, and then on the processor at hand.
 */
#include "record/crc32.h"

#include <gtest/gtest.h>
#ifdef KORVALIN_HAVE_ISAL
#include <isa-l/crc.h>
#endif
#include <random>
#include <vector>
#include <zlib.h>

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Crc32Path, outside the unnamed one below.
void PrintTo(Crc32Path path, std::ostream* out) {
    *out << crc32_path_name(path);
}

namespace {

// Every core this processor can run, each one forced.
class Crc32Core : public testing::TestWithParam<Crc32Path> {
  protected:
    void SetUp() override {
        // The comparison relies on the enumerators standing from plainest to widest. A skip in
        // SetUp keeps the test body from running, so a core never meets instructions the processor
        // lacks.
        if (GetParam() > crc32_chosen_path()) {
            GTEST_SKIP() << "this processor lacks the instructions of "
                         << crc32_path_name(GetParam());
        }
    }
    uint32_t update(uint32_t crc, const void* data, size_t size) const {
        return crc32_update_path(GetParam(), crc, data, size);
    }
};

// The C++ standard fixes the sequence of mt19937, so a seed gives the same bytes on every run and
// a failure can be repeated. Each draw gives one byte, its low eight bits.
std::vector<unsigned char> random_bytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(size);
    for (auto& b : bytes) {
        b = static_cast<unsigned char>(random());
    }
    return bytes;
}

uint32_t zlib_crc(const unsigned char* p, size_t n) {
    return static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(n)));
}

TEST_P(Crc32Core, CheckValueAndNoBytes) {
    EXPECT_EQ(update(0, "123456789", 9), 0xCBF43926u);
    // No bytes leave the CRC as it was, whatever it was; the pointer is still a valid one here.
    EXPECT_EQ(update(0, "", 0), 0u);
    EXPECT_EQ(update(0x12345678, "", 0), 0x12345678u);
}

// Every length up to 4096 at every alignment of the widest register, so that
// each core meets every split into its steps, lanes and tail.
TEST_P(Crc32Core, EqualsZlibAndIsalAtEveryLengthAndAlignment) {
    constexpr size_t MAX_LENGTH = 4096;
    constexpr size_t ALIGNMENTS = 64;
    // The extra 64 bytes keep the last read inside: offset 63 plus 4096 bytes ends at 4159 of
    // 4160. The buffer itself need not be aligned, since 64 offsets in a row meet every address
    // modulo 64.
    const auto bytes = random_bytes(MAX_LENGTH + ALIGNMENTS, 1);
    for (size_t align = 0; align < ALIGNMENTS; ++align) {
        for (size_t length = 0; length <= MAX_LENGTH; ++length) {
            const unsigned char* p = bytes.data() + align;
            const uint32_t got = update(0, p, length);
            ASSERT_EQ(got, zlib_crc(p, length)) << "length " << length << " alignment " << align;
#ifdef KORVALIN_HAVE_ISAL
            ASSERT_EQ(got, crc32_gzip_refl(0, p, length))
                << "length " << length << " alignment " << align;
#endif
        }
    }
}

TEST_P(Crc32Core, ContinuesAPreviousCrc) {
    const auto bytes = random_bytes(1500, 2);
    const uint32_t whole = zlib_crc(bytes.data(), bytes.size());
    // Both ends are included, so at split 0 the first call gets no bytes and at 1500 the second
    // gets none.
    for (size_t split = 0; split <= bytes.size(); ++split) {
        const uint32_t first = update(0, bytes.data(), split);
        ASSERT_EQ(update(first, bytes.data() + split, bytes.size() - split), whole)
            << "split at " << split;
    }
}

TEST_P(Crc32Core, LongRunsOfEqualBytes) {
    for (unsigned char value : {0x00, 0xFF}) {
        const std::vector<unsigned char> bytes(1 << 20, value);
        EXPECT_EQ(update(0, bytes.data(), bytes.size()), zlib_crc(bytes.data(), bytes.size()));
    }
}

TEST_P(Crc32Core, EqualsZlibOnLongerUnalignedRuns) {
    const auto bytes = random_bytes(70000, 3);
    // The offset is at most 60, so the bound keeps every run inside the buffer. It changes with
    // the length: 4097 starts at offset 10, 5094 at 31.
    for (size_t length = 4097; length + 64 < bytes.size(); length += 997) {
        const unsigned char* p = bytes.data() + length % 61;
        ASSERT_EQ(update(0x5A5A5A5A, p, length),
                  static_cast<uint32_t>(crc32(0x5A5A5A5A, p, static_cast<uInt>(length))))
            << "length " << length;
    }
}

// The cores are listed by hand: one added to Crc32Path is run by the tests above only once it is
// named here.
INSTANTIATE_TEST_SUITE_P(Cores, Crc32Core,
                         testing::Values(Crc32Path::table, Crc32Path::clmul, Crc32Path::vclmul,
                                         Crc32Path::avx512),
                         [](const testing::TestParamInfo<Crc32Path>& info) {
                             // The name becomes part of the test's name, so crc32_path_name must
                             // give each core a different one, made of letters, digits and
                             // underscores.
                             return crc32_path_name(info.param);
                         });

TEST(Crc32Dispatch, TheUpdateRunsTheChosenCore) {
    const auto bytes = random_bytes(10000, 4);
    EXPECT_EQ(crc32_update(0, bytes.data(), bytes.size()),
              crc32_update_path(crc32_chosen_path(), 0, bytes.data(), bytes.size()));
    EXPECT_EQ(crc32_update(0, "123456789", 9), 0xCBF43926u);
}

// A file read in pieces: each piece's CRC alone, joined in order, is the
// whole file's, as zlib joins them; pieces of no bytes and a second piece
// longer than 4 GiB's worth of length bits included.
TEST(Crc32Combine, PiecesJoinToTheWholeCrc) {
    const auto bytes = random_bytes(3 * 1024 * 1024 + 77, 9);
    const uint32_t whole = crc32_update(0, bytes.data(), bytes.size());
    for (size_t cut :
         {size_t{0}, size_t{1}, size_t{4096}, bytes.size() / 2, bytes.size() - 1, bytes.size()}) {
        const uint32_t first = crc32_update(0, bytes.data(), cut);
        const uint32_t second = crc32_update(0, bytes.data() + cut, bytes.size() - cut);
        // The uint32_t arguments match the function of crc32.h exactly, so overload resolution
        // takes it rather than zlib's of the same name.
        EXPECT_EQ(crc32_combine(first, second, bytes.size() - cut), whole) << cut;
    }
    // Joining is arithmetic on the two CRCs and the length, so any values serve and no data of
    // that size is needed. The last two lengths do not fit 32 bits: cut to 32, they would become 0
    // and 5.
    for (uint64_t length :
         {uint64_t{1}, uint64_t{1000}, uint64_t{1} << 33, (uint64_t{1} << 36) + 5})
        EXPECT_EQ(crc32_combine(0x12345678, 0x9abcdef0, length),
                  static_cast<uint32_t>(
                      crc32_combine64(0x12345678, 0x9abcdef0, static_cast<z_off64_t>(length))))
            << length;
}

// The zeros of a hole folded in without being read: as folding that many
// zero bytes, after no bytes and after some.
TEST(Crc32Zeros, AsTheZeroBytesFold) {
    const std::vector<unsigned char> zeros(5 * 1024 * 1024 + 3, 0);
    // A start of 0xFFFFFFFF is a special case: the XOR turns it into a register of 0, which zero
    // bytes leave at 0, so the CRC stays 0xFFFFFFFF for every count.
    for (const uint32_t before : {0u, 0xCBF43926u, 0xFFFFFFFFu})
        for (const size_t count : {size_t{0}, size_t{1}, size_t{3}, size_t{4095}, size_t{4096},
                                   size_t{1024 * 1024 + 1}, zeros.size()})
            EXPECT_EQ(crc32_zeros(before, count), crc32_update(before, zeros.data(), count))
                << before << " " << count;
}

// A core is chosen only when CPUID names every instruction it uses and the
// system saves the registers it uses.
TEST(Crc32Dispatch, WidestPathFollowsCpuid) {
    constexpr uint32_t PCLMUL = 1u << 1, OSXSAVE = 1u << 27, AVX = 1u << 28;
    constexpr uint32_t AVX2 = 1u << 5, AVX512F = 1u << 16, VPCLMUL = 1u << 10;
    constexpr uint32_t LEAF1 = PCLMUL | OSXSAVE | AVX;
    // YMM is bits 0 to 2 and ZMM adds bits 5 to 7. The cases with 0x3 and 0x67 each lack one bit
    // of these, bit 2 and bit 7, and one missing bit is enough to fall back to a narrower core.
    constexpr uint64_t YMM = 0x7, ZMM = 0xE7;
    const struct {
        // The four values of each case fill leaf1_ecx, leaf7_ebx, leaf7_ecx and xcr0 in that
        // order, so reordering the members of CpuidBits would change what the cases mean.
        CpuidBits bits;
        Crc32Path path;
    } cases[] = {
        {{0, 0, 0, 0}, Crc32Path::table},
        {{~PCLMUL, ~0u, ~0u, ~0ull}, Crc32Path::table},
        {{PCLMUL, 0, 0, 0}, Crc32Path::clmul},
        {{LEAF1, AVX2, 0, YMM}, Crc32Path::clmul},                   // no VPCLMULQDQ
        {{LEAF1, 0, VPCLMUL, YMM}, Crc32Path::clmul},                // no AVX2
        {{LEAF1, AVX2, VPCLMUL, 0x3}, Crc32Path::clmul},             // YMM state not saved
        {{PCLMUL | AVX, AVX2, VPCLMUL, YMM}, Crc32Path::clmul},      // no OSXSAVE
        {{LEAF1, AVX2, VPCLMUL, YMM}, Crc32Path::vclmul},            // AVX2 machines
        {{LEAF1, AVX2 | AVX512F, VPCLMUL, YMM}, Crc32Path::vclmul},  // ZMM state not saved
        {{LEAF1, AVX2 | AVX512F, VPCLMUL, 0x67}, Crc32Path::vclmul}, // opmask missing
        {{LEAF1, AVX2 | AVX512F, 0, ZMM}, Crc32Path::clmul},
        {{LEAF1, AVX2 | AVX512F, VPCLMUL, ZMM}, Crc32Path::avx512},
        {{LEAF1, ~0u, ~0u, ~0ull}, Crc32Path::avx512},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(crc32_widest_path(c.bits), c.path)
            << std::hex << c.bits.leaf1_ecx << " " << c.bits.leaf7_ebx << " " << c.bits.leaf7_ecx
            << " " << c.bits.xcr0;
    }
}

#if defined(__x86_64__) || defined(__i386__)
// This processor's choice, against the compiler's own reading of it.
TEST(Crc32Dispatch, ChosenPathMatchesWhatTheProcessorHas) {
    __builtin_cpu_init();
    const bool vclmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("avx2") &&
                        __builtin_cpu_supports("vpclmulqdq");
    // Each core needs the instructions of the plainer ones, so AVX-512F counts only together with
    // vclmul: a processor with AVX-512F but no VPCLMULQDQ is expected to run clmul.
    const Crc32Path expected = vclmul && __builtin_cpu_supports("avx512f") ? Crc32Path::avx512
                               : vclmul                                    ? Crc32Path::vclmul
                               : __builtin_cpu_supports("pclmul")          ? Crc32Path::clmul
                                                                           : Crc32Path::table;
    EXPECT_EQ(crc32_chosen_path(), expected) << crc32_path_name(crc32_chosen_path());
}
#endif

} // namespace
