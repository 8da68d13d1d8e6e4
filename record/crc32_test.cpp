#include "record/crc32.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>
#include <zlib.h>

namespace {

struct Core {
    const char* name;
    uint32_t (*update)(uint32_t, const void*, size_t);
    bool (*available)();
};

void PrintTo(const Core& core, std::ostream* out) {
    *out << core.name;
}

bool always() {
    return true;
}

const Core cores[] = {
    {"dispatch", crc32_update, always},
    {"table", crc32_update_table, always},
    {"clmul", crc32_update_clmul, crc32_clmul_available},
    {"vclmul", crc32_update_vclmul, crc32_vclmul_available},
};

class Crc32Core : public testing::TestWithParam<Core> {
  protected:
    void SetUp() override {
        if (!GetParam().available()) {
            GTEST_SKIP() << "this processor lacks the instructions of " << GetParam().name;
        }
    }
};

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
    EXPECT_EQ(GetParam().update(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(GetParam().update(0, "", 0), 0u);
    EXPECT_EQ(GetParam().update(0x12345678, "", 0), 0x12345678u);
}

TEST_P(Crc32Core, EqualsZlibAtEveryLengthAndAlignment) {
    constexpr size_t MAX_LENGTH = 4096;
    constexpr size_t ALIGNMENTS = 16;
    const auto bytes = random_bytes(MAX_LENGTH + ALIGNMENTS, 1);
    for (size_t align = 0; align < ALIGNMENTS; ++align) {
        for (size_t length = 0; length <= MAX_LENGTH; ++length) {
            const unsigned char* p = bytes.data() + align;
            ASSERT_EQ(GetParam().update(0, p, length), zlib_crc(p, length))
                << "length " << length << " alignment " << align;
        }
    }
}

TEST_P(Crc32Core, ContinuesAPreviousCrc) {
    const auto bytes = random_bytes(1500, 2);
    const uint32_t whole = zlib_crc(bytes.data(), bytes.size());
    for (size_t split = 0; split <= bytes.size(); ++split) {
        const uint32_t first = GetParam().update(0, bytes.data(), split);
        ASSERT_EQ(GetParam().update(first, bytes.data() + split, bytes.size() - split), whole)
            << "split at " << split;
    }
}

TEST_P(Crc32Core, LongRunsOfEqualBytes) {
    for (unsigned char value : {0x00, 0xFF}) {
        const std::vector<unsigned char> bytes(1 << 20, value);
        EXPECT_EQ(GetParam().update(0, bytes.data(), bytes.size()),
                  zlib_crc(bytes.data(), bytes.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Cores, Crc32Core, testing::ValuesIn(cores),
                         [](const testing::TestParamInfo<Core>& info) { return info.param.name; });

} // namespace
