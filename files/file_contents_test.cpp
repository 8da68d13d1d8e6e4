// A file's contents folded over its holes without reading them: the same
// value, length and blocks as reading every byte, for holes at every
// alignment, for a file read whole or in pieces, on the scratch disk and on a
// tmpfs; a 1 EiB file against zlib; a file that changes while it is read;
// reads abandoned; and what a listed file's open for its contents reads.
#include "files/file_contents.h"
#include "record/file_checksum.h"
#include "tests/drive_harness.h"
#include "tests/path_checksum.h"
#include "tests/scratch.h"
#include "tests/sparse_files.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace drive;

constexpr uint64_t PIECE = 16 * MIB; // the read-ahead's pieces

// Holes beginning and ending at every alignment that matters: none, a page,
// a read block, a piece of the read-ahead; at the file's start and end.
std::vector<Layout> layouts() {
    std::vector<Layout> all = {
        {"no hole", {{0, 5 * MIB + 3}}, 5 * MIB + 3},
        {"all hole", {}, 3 * MIB + 5},
        {"all hole, a piece long", {}, 2 * PIECE},
        {"empty", {}, 0},
        {"data runs a page apart", {{0, 10}, {8192, 10}, {16384, 4096}, {MIB - 1, 2}}, 2 * MIB},
    };
    for (const uint64_t at : {uint64_t{1}, uint64_t{4095}, uint64_t{4096}, uint64_t{4097}, MIB - 1,
                              MIB, MIB + 1, PIECE - 1, PIECE, PIECE + 1}) {
        const std::string where = " " + std::to_string(at);
        all.push_back(
            {"a hole from" + where, {{0, at}, {at + 2 * MIB + 1, 100}}, at + 2 * MIB + 101});
        all.push_back({"a hole from the start to" + where, {{at, 5000}}, at + 5000});
        all.push_back({"a hole to the end from" + where, {{0, at}}, at + 3 * MIB});
        all.push_back({"single bytes a piece apart from" + where,
                       {{at, 1}, {at + PIECE, 1}},
                       at + 2 * PIECE + 7});
    }
    return all;
}

class FileContents : public drive::ScratchTest {
  protected:
    void SetUp() override {
        drive::ScratchTest::SetUp();
        block_.resize(FILE_READ_BLOCK);
        reads_ = 0;
        after_content_read = [] { ++reads_; };
    }
    void TearDown() override {
        after_content_read = nullptr;
        resume_content_reads();
        drive::ScratchTest::TearDown();
    }

    // Folds [from, to) of the file at path; plainly, without looking for
    // holes, when plain.
    FoldedRange fold(const std::string& path, uint64_t from = 0, uint64_t to = TO_FILE_END,
                     bool plain = false) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << path;
        struct stat st;
        EXPECT_EQ(fstat(fd, &st), 0);
        if (plain)
            st.st_blocks = st.st_size / 512 + 1; // as a file without holes
        const FoldedRange range = fold_contents(fd, st, from, to, CRC32_DIGEST, block_.data());
        close(fd);
        return range;
    }

    // The file in pieces of piece bytes, the last one to the end, joined as
    // the read-ahead joins them: up to the first that ends early.
    FoldedRange fold_in_pieces(const std::string& path, uint64_t piece) {
        struct stat st;
        EXPECT_EQ(stat(path.c_str(), &st), 0);
        FoldedRange joined;
        for (uint64_t from = 0;; from += piece) {
            const bool last = from + piece >= static_cast<uint64_t>(st.st_size);
            const FoldedRange range = fold(path, from, last ? TO_FILE_END : from + piece);
            joined.value = CRC32_DIGEST.join(joined.value, range.value, range.length);
            joined.length += range.length;
            joined.blocks += range.blocks;
            if (last || range.short_end || range.error)
                return joined;
        }
    }

    std::vector<unsigned char> block_;
    static inline long reads_ = 0;
};

TEST_F(FileContents, HolesAtEveryAlignmentFoldAsTheirZerosRead) {
    drive::TmpfsDirectory shm;
    std::vector<std::string> dirs = {dir};
    if (!shm.path.empty())
        dirs.push_back(shm.path);
    for (const std::string& at : dirs) {
        for (const Layout& layout : layouts()) {
            SCOPED_TRACE(layout.name + " in " + at);
            const std::string path = at + "layout";
            write_layout(path, layout);
            const uint32_t expected = zlib_crc(layout_bytes(layout));
            const FoldedRange plain = fold(path, 0, TO_FILE_END, true);
            ASSERT_EQ(plain.value, expected);
            reads_ = 0;
            const FoldedRange whole = fold(path);
            EXPECT_EQ(whole.value, expected);
            EXPECT_EQ(whole.length, layout.size);
            EXPECT_EQ(whole.error, 0);
            EXPECT_EQ(whole.blocks, reads_);
            EXPECT_LE(whole.blocks, plain.blocks);
            if (layout.data.empty()) {
                EXPECT_EQ(whole.blocks, 0);
            }
            EXPECT_EQ(file_crc32(path.c_str()), expected);
            // Pieces that begin on a block make the reads of the whole.
            for (const uint64_t piece : {MIB, PIECE}) {
                const FoldedRange pieces = fold_in_pieces(path, piece);
                EXPECT_EQ(pieces.value, expected) << piece;
                EXPECT_EQ(pieces.length, layout.size) << piece;
                EXPECT_EQ(pieces.blocks, whole.blocks) << piece;
            }
        }
    }
}

TEST_F(FileContents, AnExbibyteFileIsFoldedWithoutReadingItsHoles) {
    drive::TmpfsDirectory shm;
    SKIP_WITHOUT_TMPFS(shm);
    constexpr uint64_t EIB = uint64_t{1} << 60;
    const std::string path = shm.path + "huge";
    write_layout(path, {"", {}, EIB});
    reads_ = 0;
    EXPECT_EQ(file_crc32(path.c_str()), zlib_zeros_crc(EIB));
    EXPECT_EQ(reads_, 0);
    // With data at its start and at its very end.
    const Layout ends{"", {{0, 5000}, {EIB - 3000, 3000}}, EIB};
    write_layout(path, ends);
    reads_ = 0;
    EXPECT_EQ(file_crc32(path.c_str()), zlib_layout_crc(ends));
    EXPECT_EQ(reads_, 2);
}

// A file that changes while it is read, after its first read: the fold
// gives what a plain read, which reads in the file's order, gives of it: a
// change in what is still to be read is seen, and the file is read to the
// end it has then, longer or shorter than when it was opened.
TEST_F(FileContents, AFileChangedWhileReadIsReadAsItIsThen) {
    static std::string changed;
    static void (*change)(int fd);
    const struct {
        const char* name;
        void (*change)(int fd);
        uint64_t size_after;
    } cases[] = {
        {"data written into a hole ahead and past the end",
         [](int fd) {
             EXPECT_EQ(pwrite(fd, "written", 7, 2 * MIB + 5), 7);
             const std::string more(MIB + 17, 'm');
             EXPECT_EQ(pwrite(fd, more.data(), more.size(), 4 * MIB),
                       static_cast<ssize_t>(more.size()));
         },
         5 * MIB + 17},
        {"cut short inside a hole", [](int fd) { EXPECT_EQ(ftruncate(fd, 3 * MIB + 1), 0); },
         3 * MIB + 1},
        {"cut short inside the data", [](int fd) { EXPECT_EQ(ftruncate(fd, 3000), 0); }, 3000},
    };
    drive::TmpfsDirectory shm;
    std::vector<std::string> dirs = {dir};
    if (!shm.path.empty())
        dirs.push_back(shm.path);
    for (const std::string& at : dirs) {
        for (const auto& c : cases) {
            for (const bool plain : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (plain ? ", read plainly" : "") + " in " + at);
                const std::string path = at + "changing";
                const Layout before{"", {{0, 4096}}, 4 * MIB};
                write_layout(path, before);
                changed = path;
                change = c.change;
                after_content_read = [] {
                    if (++reads_ != 1)
                        return;
                    const int fd = open(changed.c_str(), O_WRONLY | O_CLOEXEC);
                    change(fd);
                    close(fd);
                };
                reads_ = 0;
                const FoldedRange range = fold(path, 0, TO_FILE_END, plain);
                const std::string after = drive::read_file(path);
                ASSERT_EQ(after.size(), c.size_after);
                // The first read took the first block as it was, and is all
                // of a file cut short within it.
                const std::string expected =
                    c.size_after < MIB ? layout_bytes(before).substr(0, MIB) : after;
                EXPECT_EQ(range.value, zlib_crc(expected));
                EXPECT_EQ(range.length, expected.size());
                EXPECT_EQ(range.error, 0);
            }
        }
    }
}

TEST_F(FileContents, AbandonedReadsEndBeforeTheNextRead) {
    const std::string path = dir + "five";
    write_layout(path, {"", {{0, 5 * MIB}}, 5 * MIB});
    after_content_read = [] {
        ++reads_;
        abandon_content_reads();
    };
    const FoldedRange range = fold(path);
    EXPECT_EQ(range.error, ECANCELED);
    EXPECT_EQ(range.blocks, 1);
    EXPECT_EQ(reads_, 1);
    EXPECT_EQ(fold(path).blocks, 0);
    resume_content_reads();
    after_content_read = nullptr;
    EXPECT_EQ(fold(path).blocks, 5);
}

// What stands at a listed file's name when it is opened for its contents:
// only a regular file on the listed device is read; a link, a FIFO (never
// waited on), a directory or a file of another device is passed over as no
// failure; a full descriptor table is told apart, for the read-ahead to leave
// the file to the walk; everything opened and not read is given back.
TEST_F(FileContents, OnlyARegularFileOnTheListedDeviceIsOpenedForItsContents) {
    write("plain", "bytes");
    ASSERT_EQ(symlink((dir + "plain").c_str(), (dir + "link").c_str()), 0);
    ASSERT_EQ(mkfifo((dir + "fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir + "folder").c_str(), 0700), 0);
    struct stat st;
    ASSERT_EQ(stat((dir + "plain").c_str(), &st), 0);
    const uint64_t here = st.st_dev;
    const uint64_t elsewhere = here + 1;
    static int closed;
    const auto count_close = [](int fd) {
        close(fd);
        ++closed;
    };
    const auto table_full = [](int, const char*) {
        errno = EMFILE;
        return -1;
    };
    struct Case {
        const char* name;
        const uint64_t* device;
        int (*open_at)(int, const char*);
        ListedOpen outcome;
        int error;
        int closes;
    };
    const Case cases[] = {
        {"plain", &here, nullptr, ListedOpen::readable, 0, 0},
        {"plain", nullptr, nullptr, ListedOpen::readable, 0, 0},
        {"plain", &elsewhere, nullptr, ListedOpen::passed_over, 0, 1},
        {"link", &here, nullptr, ListedOpen::passed_over, 0, 0},
        {"fifo", &here, nullptr, ListedOpen::passed_over, 0, 1},
        {"folder", &here, nullptr, ListedOpen::passed_over, 0, 1},
        {"missing", &here, nullptr, ListedOpen::failed, ENOENT, 0},
        {"plain", &here, table_full, ListedOpen::no_descriptor, EMFILE, 0},
    };
    const int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    for (const Case& c : cases) {
        closed = 0;
        ListedFile file;
        const ListedOpen outcome =
            open_listed_file(folder, c.name, c.device, &file, c.open_at, count_close);
        EXPECT_EQ(outcome, c.outcome) << c.name;
        EXPECT_EQ(file.error, c.error) << c.name;
        EXPECT_EQ(closed, c.closes) << c.name;
        EXPECT_EQ(file.fd >= 0, outcome == ListedOpen::readable) << c.name;
        if (file.fd >= 0) {
            EXPECT_TRUE(S_ISREG(file.st.st_mode));
            close(file.fd);
        }
    }
    close(folder);
}

} // namespace
