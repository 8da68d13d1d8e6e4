/*
 * Checks the CRC-32 of whole files against fixed values and against zlib, and the value 0 for what
 * is not read. The tests write their files into the fixture's scratch directory and pass the path
 * to file_crc32. Zero alone does not tell an empty file from a refused one.
 */
#include "record/file_checksum.h"
#include "tests/drive_harness.h"
#include "tests/path_checksum.h"
#include "tests/scratch.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;

using FileCrc32 = drive::ScratchTest;

// zlib computes the CRC on its own, so a fault in the code under test does not carry over into the
// expected value.
uint32_t zlib_crc(const std::string& bytes) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

TEST_F(FileCrc32, KnownFiles) {
    EXPECT_EQ(file_crc32(write("empty", "").c_str()), 0u);
    EXPECT_EQ(file_crc32(write("check", "123456789").c_str()), 0xCBF43926u);
    EXPECT_EQ(file_crc32(write("abc", "abc").c_str()), 891568578u);
}

TEST_F(FileCrc32, CountsEveryStoredByte) {
    // Line ends and the DOS end-of-file byte are data like any other.
    const std::string bytes("a\r\nb\x1a\nc\rd\x1a\x1a\r\r\n\n", 16);
    EXPECT_EQ(file_crc32(write("text", bytes).c_str()), zlib_crc(bytes));
}

TEST_F(FileCrc32, FilesAcrossReadBlocks) {
    std::mt19937 random(7);
    // The sizes end just before, at and just after a block boundary, and in a short fourth block.
    for (size_t size :
         {FILE_READ_BLOCK - 1, FILE_READ_BLOCK, FILE_READ_BLOCK + 1, 3 * FILE_READ_BLOCK + 100}) {
        std::string bytes(size, '\0');
        for (auto& c : bytes) {
            c = static_cast<char>(random());
        }
        EXPECT_EQ(file_crc32(write("big", bytes).c_str()), zlib_crc(bytes)) << size;
    }
}

TEST_F(FileCrc32, WhatIsNotARegularFileGetsZero) {
    // The target has contents, so a followed link would show as the CRC of those bytes.
    const std::string target = write("target", "contents");
    const std::string link = dir + "link";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const std::string fifo = dir + "fifo"; // would block a plain open for good
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(file_crc32(link.c_str()), 0u);
    EXPECT_EQ(file_crc32(fifo.c_str()), 0u);
    EXPECT_EQ(file_crc32(dir.c_str()), 0u);
    EXPECT_EQ(file_crc32((dir + "missing").c_str()), 0u);
}

TEST_F(FileCrc32, UnreadableFileGetsZero) {
    // Root may read a file whatever its mode, so mode 0 needs a plain user to take effect.
    drive::run_as_plain_user({dir}, [&] {
        const std::string path = write("locked", "contents");
        ASSERT_EQ(chmod(path.c_str(), 0), 0);
        EXPECT_EQ(file_crc32(path.c_str()), 0u);
    });
}

} // namespace
