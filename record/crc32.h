// The standard CRC-32 (reflected polynomial 0xEDB88320, initial value and final
// XOR 0xFFFFFFFF; check value 0xCBF43926), computed over memory.
//
// Every function continues a CRC: crc is the CRC of the bytes that came before
// (0 before the first byte) and the result is the CRC of those bytes followed by
// data, as zlib's crc32() counts.
#pragma once

#include <cstddef>
#include <cstdint>

// The fastest core this processor has.
uint32_t crc32_update(uint32_t crc, const void* data, size_t size);

// The CRC of two runs of bytes one after the other, from the CRC of each and
// the second's length, as zlib's crc32_combine(): so pieces of a file can be
// folded apart and joined.
uint32_t crc32_combine(uint32_t first, uint32_t second, uint64_t second_length);

// The CRC of the bytes of crc followed by count zero bytes, in O(log count):
// so a hole of a sparse file is folded in without being read.
uint32_t crc32_zeros(uint32_t crc, uint64_t count);

// The cores behind crc32_update, from the plainest to the widest. Each one
// needs the instructions of those before it.
enum class Crc32Path {
    table,  // slicing by eight tables, any processor
    clmul,  // PCLMULQDQ on 128-bit registers
    vclmul, // VPCLMULQDQ on 256-bit registers with AVX2
    avx512, // VPCLMULQDQ on 512-bit registers with AVX-512F
};
constexpr int CRC32_PATH_COUNT = 4;
const char* crc32_path_name(Crc32Path path);

// What CPUID and XGETBV report, as far as the cores care.
struct CpuidBits {
    uint32_t leaf1_ecx = 0; // PCLMULQDQ (bit 1), OSXSAVE (27), AVX (28)
    uint32_t leaf7_ebx = 0; // AVX2 (5), AVX-512F (16)
    uint32_t leaf7_ecx = 0; // VPCLMULQDQ (10)
    uint64_t xcr0 = 0;      // register state the system saves: YMM (bits 1-2), ZMM (5-7)
};
// This processor's bits.
CpuidBits crc32_cpuid();
// The widest core that those bits allow.
Crc32Path crc32_widest_path(const CpuidBits& bits);
// The core crc32_update runs: the widest of this processor.
Crc32Path crc32_chosen_path();

// Runs one core; a core wider than crc32_chosen_path() must not be asked for.
uint32_t crc32_update_path(Crc32Path path, uint32_t crc, const void* data, size_t size);
