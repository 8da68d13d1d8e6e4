// The CRC-32 of a sparse file folded over its holes, against the CRC of its
// bytes. A layout of data runs and holes is made as a file in TMPDIR (a tmpfs
// under fuzz/run) and folded whole, in two pieces joined as the read-ahead
// joins them, and plainly, as a file without holes is read: each gives the CRC
// of the layout's bytes and the file's length, and the pieces make the whole
// read's reads. The zeros of a hole, folded without being read, are those of
// as many zero bytes.
//
// Input: runs one after the other, each a byte that says data or hole and a
// length, near a page or a read block more often than not; at most MAX_FILE
// bytes in all. Then where the second piece begins, and a count of zeros.
#include "files/file_contents.h"
#include "fuzz/fuzz_support.h"
#include "record/crc32.h"
#include "record/file_checksum.h"

#include <cstdlib>
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint64_t MAX_FILE = 4 * FILE_READ_BLOCK;
constexpr uint64_t MAX_ZEROS = 2 * FILE_READ_BLOCK;
// Lengths around which holes begin and end in ways that matter.
constexpr uint64_t NEAR[] = {0,
                             1,
                             4095,
                             4096,
                             4097,
                             8192,
                             65536,
                             FILE_READ_BLOCK - 1,
                             FILE_READ_BLOCK,
                             FILE_READ_BLOCK + 1,
                             2 * FILE_READ_BLOCK};

// The file every input is made in, opened once for reading and writing.
int layout_fd() {
    static const int fd = [] {
        const char* temp = std::getenv("TMPDIR");
        std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/sparse-XXXXXX";
        const int made = mkstemp(pattern.data());
        if (made < 0)
            std::abort();
        unlink(pattern.c_str());
        return made;
    }();
    return fd;
}

FoldedRange fold(const struct stat& st, uint64_t from, uint64_t to) {
    static std::vector<unsigned char> block(FILE_READ_BLOCK);
    return fold_contents(layout_fd(), st, from, to, CRC32_DIGEST, block.data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const int fd = layout_fd();
    FUZZ_CHECK(ftruncate(fd, 0) == 0, "the file cannot be emptied");
    std::string bytes;
    while (input.remaining_bytes() > 2 && bytes.size() < MAX_FILE) {
        const uint8_t kind = input.ConsumeIntegral<uint8_t>();
        uint64_t length = kind & 1 ? NEAR[(kind >> 1) % std::size(NEAR)]
                                   : input.ConsumeIntegralInRange<uint64_t>(0, 3 * FILE_READ_BLOCK);
        length = std::min(length, MAX_FILE - bytes.size());
        const size_t at = bytes.size();
        if (kind & 0x80) {
            bytes.append(length, '\0'); // a hole
            continue;
        }
        // Data that differs from run to run, with zero bytes in it.
        bytes.append(length, static_cast<char>(kind | 1));
        for (uint64_t i = 0; i < length; i += 997)
            bytes[at + i] = static_cast<char>(i % 2 ? 0 : i >> 3);
        FUZZ_CHECK(pwrite(fd, bytes.data() + at, length, static_cast<off_t>(at)) ==
                       static_cast<ssize_t>(length),
                   "%llu bytes cannot be written", static_cast<unsigned long long>(length));
    }
    FUZZ_CHECK(ftruncate(fd, static_cast<off_t>(bytes.size())) == 0, "the file cannot be sized");
    const uint32_t expected = crc32_update(0, bytes.data(), bytes.size());
    struct stat st;
    FUZZ_CHECK(fstat(fd, &st) == 0, "the file cannot be looked at");

    const FoldedRange whole = fold(st, 0, TO_FILE_END);
    FUZZ_CHECK(whole.value == expected && whole.length == bytes.size() && whole.error == 0,
               "whole: %08x of %llu bytes, error %d; the bytes: %08x of %zu", whole.value,
               static_cast<unsigned long long>(whole.length), whole.error, expected, bytes.size());

    const uint64_t cut =
        input.ConsumeIntegralInRange<uint64_t>(0, bytes.size() / FILE_READ_BLOCK) * FILE_READ_BLOCK;
    const FoldedRange first = fold(st, 0, cut);
    const FoldedRange second = fold(st, cut, TO_FILE_END);
    const uint32_t joined = crc32_combine(first.value, second.value, second.length);
    FUZZ_CHECK(
        joined == expected && first.length + second.length == bytes.size() &&
            first.blocks + second.blocks == whole.blocks && !first.short_end,
        "pieces cut at %llu: %08x of %llu + %llu bytes, %ld + %ld reads; the whole: %ld",
        static_cast<unsigned long long>(cut), joined, static_cast<unsigned long long>(first.length),
        static_cast<unsigned long long>(second.length), first.blocks, second.blocks, whole.blocks);

    struct stat no_holes = st;
    no_holes.st_blocks = st.st_size / 512 + 1;
    const FoldedRange plain = fold(no_holes, 0, TO_FILE_END);
    FUZZ_CHECK(plain.value == expected && plain.length == bytes.size() &&
                   plain.blocks >= whole.blocks,
               "plain: %08x of %llu bytes, %ld reads against %ld", plain.value,
               static_cast<unsigned long long>(plain.length), plain.blocks, whole.blocks);

    static const std::string zeros(MAX_ZEROS, '\0');
    const uint64_t count = input.ConsumeIntegralInRange<uint64_t>(0, MAX_ZEROS);
    FUZZ_CHECK(crc32_zeros(expected, count) == crc32_update(expected, zeros.data(), count),
               "%llu zeros after %08x", static_cast<unsigned long long>(count), expected);
    return 0;
}
