// Huge sparse files in a recording with CRCs: the read-ahead holds a few
// pieces of a file at once, whatever its size, and the CRC over the holes is
// the one zlib computes for every byte, at every thread count.
#include "files/file_contents.h"
#include "files/read_ahead_probe.h"
#include "tests/program_test.h"
#include "tests/scratch.h"
#include "tests/sparse_files.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace drive;

class SparseCrc : public ProgramTest {
  protected:
    void TearDown() override {
        after_content_read = nullptr;
        ProgramTest::TearDown();
    }

    // Records the tree with CRCs at threads into a new data file; the CRC
    // field of each file's line, by name.
    std::map<std::string, std::string> record(const char* threads) {
        setenv("KORVALIN_THREADS", threads, 1);
        const std::string data = root + "/data.use";
        unlink(data.c_str());
        run("press 109\nanswer IDYES\npick " + data + "\npress 111\n");
        std::map<std::string, std::string> crcs;
        for (const std::string& line : crlf_lines(read_file(data))) {
            if (line.rfind(tree_, 0) != 0 || line.size() == tree_.size())
                continue;
            const size_t name_end = line.find(' ', tree_.size());
            const size_t crc_end = line.find(' ', name_end + 1);
            crcs[line.substr(tree_.size(), name_end - tree_.size())] =
                line.substr(name_end + 1, crc_end - name_end - 1);
        }
        return crcs;
    }

    static inline std::atomic<long> reads_{0};
};

TEST_F(SparseCrc, AHugeFileHoldsAFewPiecesAtOnceAndCostsWhatItsDataCosts) {
    TmpfsDirectory shm;
    SKIP_WITHOUT_TMPFS(shm);
    tree_ = shm.path;
    // 4,097 pieces, data in three of them, one run across a piece's end.
    const Layout huge{
        "", {{0, 5000}, {20 * GIB - 3 * MIB, 7 * MIB}, {64 * GIB - 4096, 4096}}, 64 * GIB + 100};
    write_layout(tree_ + "huge", huge);
    const Layout exbibyte{"", {}, uint64_t{1} << 60};
    write_layout(tree_ + "exbibyte", exbibyte);
    settings("finishsound=0\ncrcchange=1\n");
    after_content_read = [] { ++reads_; };
    for (const char* threads : {"1", "2", "8"}) {
        SCOPED_TRACE(std::string(threads) + " threads");
        reads_ = 0;
        const std::map<std::string, std::string> crcs = record(threads);
        EXPECT_EQ(crcs.at("huge"), std::to_string(zlib_layout_crc(huge)));
        EXPECT_EQ(crcs.at("exbibyte"), std::to_string(zlib_layout_crc(exbibyte)));
        // A read per block with data in it.
        EXPECT_EQ(reads_, 1 + 7 + 1);
        if (std::string(threads) != "1") {
            // A few a thread, of 4,097.
            EXPECT_GT(read_ahead_pieces_peak(), 1u);
            EXPECT_LE(read_ahead_pieces_peak(), 4u * std::stoul(threads));
        }
    }
}

TEST_F(SparseCrc, AComparisonOfAFileSwappedForAHugeOneHoldsAFewPiecesAtOnce) {
    TmpfsDirectory shm;
    SKIP_WITHOUT_TMPFS(shm);
    tree_ = shm.path;
    const Layout small{"", {{0, 100}}, 100};
    write_layout(tree_ + "swapped", small);
    // Files the comparison comes to first, by which it knows what it recorded
    // by the time the read-ahead comes to the swapped one.
    for (int i = 0; i < 20; ++i)
        write_layout(tree_ + "small " + std::to_string(i), small);
    settings("finishsound=0\ncrcchange=1\n");
    EXPECT_EQ(record("1").at("swapped"), std::to_string(zlib_layout_crc(small)));
    write_layout(tree_ + "swapped", {"", {{0, 100}, {5 * GIB, 10}}, uint64_t{1} << 60});
    setenv("KORVALIN_THREADS", "8", 1);
    const std::vector<std::string> lines =
        run("press 110\npick " + root + "/data.use\npress 104\npress 111\n");
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) {
                               return line.rfind("list DIALOG_3 101 add ", 0) == 0 &&
                                      line.find("CRC") != std::string::npos &&
                                      line.find("swapped") != std::string::npos;
                           }),
              lines.end())
        << joined(lines);
    EXPECT_GT(read_ahead_pieces_peak(), 1u);
    EXPECT_LE(read_ahead_pieces_peak(), 4u * 8);
}

} // namespace
