#include "results/results_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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

TEST(ResultsLine, PathIsShownOnOneLineWithBlanksKept) {
    EXPECT_EQ(format_list_line("/w/a b\nc\x7f\xc3\xa9", "n"), "New: /w/a b\\012c\\177\xc3\xa9");
    EXPECT_EQ(removed_list_line("/w/x\ty z"), "Deleted /w/x\\011y z");
}

TEST(ResultsList, OneLineAndItsRealPathPerEntryInTheFileOrder) {
    const std::string file = "/WORK/\r\nMonday 04/03/1996  10:00'00\"\r\n"
                             "/WORK/A.TXT\r\nn\r\n8293 28707 512\r\n"
                             "/WORK/B\\040\\012B\r\ntds\r\n8292 8293 18922 28758 1200 1350\r\n"
                             "/WORK/C.TXT\r\nu\r\n"
                             "/WORK/D.TXT\r\nc\r\n1 1 1 1 1 1\r\n";
    const ResultsList list = results_list_from(parse_changes_file(file));
    EXPECT_FALSE(list.incomplete);
    ASSERT_EQ(list.lines.size(), 4u);
    EXPECT_EQ(list.lines[0].text, "New: /WORK/A.TXT");
    EXPECT_EQ(list.lines[1].text, "Date/Time/Size: /WORK/B \\012B");
    EXPECT_EQ(list.lines[1].path, "/WORK/B \nB");
    EXPECT_EQ(list.lines[2].text, "Deleted: /WORK/C.TXT");
    EXPECT_EQ(list.lines[3].text, "CRC: /WORK/D.TXT");
    EXPECT_EQ(list.lines[3].path, "/WORK/D.TXT");
}

TEST(ResultsList, FileCutShortKeepsTheWholeEntriesAndSaysSo) {
    const std::string file = "/W/\r\nstamp\r\n/W/A\r\nn\r\n1 2 3\r\n/W/B\r\nts";
    const ResultsList list = results_list_from(parse_changes_file(file));
    ASSERT_EQ(list.lines.size(), 1u);
    EXPECT_TRUE(list.incomplete);
    const ResultsList header_only = results_list_from(parse_changes_file("/W/\r\nstamp\r\n"));
    EXPECT_TRUE(header_only.lines.empty());
    EXPECT_FALSE(header_only.incomplete);
}

TEST(ResultsList, UnreadableFileGivesNoLinesAndTheReason) {
    const int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const ResultsList list = load_results_list(fd);
    close(fd);
    EXPECT_TRUE(list.lines.empty());
    EXPECT_EQ(list.error, "The changes file cannot be read: Is a directory");
}

} // namespace
