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

// The cores behind crc32_update, for tests and benchmarks. A clmul core may be
// called only where its _available() says the processor has the instructions.
uint32_t crc32_update_table(uint32_t crc, const void* data, size_t size);
bool crc32_clmul_available(); // PCLMULQDQ on 128-bit registers
uint32_t crc32_update_clmul(uint32_t crc, const void* data, size_t size);
bool crc32_vclmul_available(); // VPCLMULQDQ on 256-bit registers with AVX2
uint32_t crc32_update_vclmul(uint32_t crc, const void* data, size_t size);
