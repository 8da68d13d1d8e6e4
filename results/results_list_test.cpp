/*
 * Checks the lines of the results list without a window. The first tests call format_list_line
 * directly on key letters and odd paths. The fixture writes a changes file into a temporary
 * directory of its own, reads it through a descriptor as the dialog does, and collects what
 * load_results_list passes to its callback.
 */
#include "results/results_list.h"
#include "tests/drive_harness.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

TEST(ResultsLine, PrefixFollowsCrcDateTimeSizeWhateverTheLetterOrder) {
    const struct {
        const char* keys;
        const char* line;
    } cases[] = {
        {"n", "New: /WORK/A.TXT"},
        {"c", "CRC: /WORK/A.TXT"},
        {"t", "Time: /WORK/A.TXT"},
        {"d", "Date: /WORK/A.TXT"},
        {"s", "Size: /WORK/A.TXT"},
        {"tds", "Date/Time/Size: /WORK/A.TXT"},
        {"ctds", "CRC/Date/Time/Size: /WORK/A.TXT"},
        {"sdtc", "CRC/Date/Time/Size: /WORK/A.TXT"},
        {"ts", "Time/Size: /WORK/A.TXT"},
        {"u", "Deleted: /WORK/A.TXT"},
        // n is tested before u, and both before the change letters.
        {"un", "New: /WORK/A.TXT"},
        {"cu", "Deleted: /WORK/A.TXT"},
        // Only a hand-edited file has none of the letters.
        {"x", "Changed: /WORK/A.TXT"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_list_line("/WORK/A.TXT", c.keys), c.line) << c.keys;
}

// The newline and the DEL byte come out as octal escapes, while the blank and the two bytes of a
// UTF-8 letter pass unchanged.
TEST(ResultsLine, PathIsShownOnOneLineWithBlanksKept) {
    EXPECT_EQ(format_list_line("/w/a b\nc\x7f\xc3\xa9", "n"), "New: /w/a b\\012c\\177\xc3\xa9");
}

class ResultsList : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/korvalin-results-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The prefix and the real path of each line of a changes file of text,
    // as load_results_list hands them on.
    ResultsListEnd load(const std::string& text,
                        std::vector<std::pair<std::string, std::string>>* lines) {
        const std::string path = dir_ + "/~_-FEM-_";
        drive::write_file(path, text);
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const ResultsListEnd end =
            load_results_list(fd, [lines](const std::string& prefix, const ChangesEntry& entry) {
                // One entry object is refilled for each call, so the path has to be copied out
                // here.
                lines->emplace_back(prefix, entry.path);
            });
        close(fd);
        return end;
    }

    std::string dir_;
};

TEST_F(ResultsList, OneLineAndItsRealPathPerEntryInTheFileOrder) {
    std::vector<std::pair<std::string, std::string>> lines;
    // The path of B is stored with \040 and \012; the callback must get the real blank and
    // newline, since a delete needs the real path.
    const ResultsListEnd end =
        load("/WORK/\r\nMonday 04/03/1996  10:00'00\"\r\n"
             "/WORK/A.TXT\r\nn\r\n8293 28707 512\r\n"
             "/WORK/B\\040\\012B\r\ntds\r\n8292 8293 18922 28758 1200 1350\r\n"
             "/WORK/C.TXT\r\nu\r\n"
             "/WORK/D.TXT\r\nc\r\n1 1 1 1 1 1\r\n",
             &lines);
    EXPECT_FALSE(end.incomplete);
    EXPECT_EQ(end.error, "");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"New: ", "/WORK/A.TXT"},
        {"Date/Time/Size: ", "/WORK/B \nB"},
        {"Deleted: ", "/WORK/C.TXT"},
        {"CRC: ", "/WORK/D.TXT"},
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(ResultsList, FileCutShortKeepsTheWholeEntriesAndSaysSo) {
    std::vector<std::pair<std::string, std::string>> lines;
    // The second entry stops inside its key line, before its values, so only /W/A is whole.
    EXPECT_TRUE(load("/W/\r\nstamp\r\n/W/A\r\nn\r\n1 2 3\r\n/W/B\r\nts", &lines).incomplete);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second, "/W/A");
    lines.clear();
    // A header without entries is a complete file: nothing changed.
    EXPECT_FALSE(load("/W/\r\nstamp\r\n", &lines).incomplete);
    EXPECT_TRUE(lines.empty());
}

TEST(ResultsListRead, UnreadableFileGivesNoLinesAndTheReason) {
    // A directory can be opened for reading, but reading from it fails, so the error arises in the
    // reader and not in open.
    const int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t lines = 0;
    const ResultsListEnd end =
        load_results_list(fd, [&lines](const std::string&, const ChangesEntry&) { ++lines; });
    close(fd);
    EXPECT_EQ(lines, 0u);
    EXPECT_EQ(end.error, "The changes file cannot be read: Is a directory");
}

} // namespace
