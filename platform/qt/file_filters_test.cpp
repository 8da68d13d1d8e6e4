/*
 * Checks how a NUL-separated filter list becomes pairs, with "*.*" turned into "*" and ";" into a
 * blank, and how the classic index picks one of them.
 */
#include "platform/qt/file_filters.h"

#include <gtest/gtest.h>

namespace {

// The list the pickers pass, NULs and all.
const char PICKER_FILTERS[] = "All files (*.*)\0*.*\0Use-files (*.use)\0*.use\0"
                              "Text-files (*.txt)\0*.txt\0Data-files (*.dat)\0*.dat\0";

TEST(FileFilters, PairsInOrderWithEveryFileForStarDotStar) {
    const std::vector<FileFilter> f = parse_file_filters(PICKER_FILTERS);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0].description, "All files (*.*)");
    EXPECT_EQ(f[0].patterns, "*");
    EXPECT_EQ(f[1].description, "Use-files (*.use)");
    EXPECT_EQ(f[1].patterns, "*.use");
    EXPECT_EQ(f[3].patterns, "*.dat");
}

TEST(FileFilters, SeveralPatternsAndBrokenLists) {
    // The literal's own closing NUL follows the written one and gives the empty text that ends the
    // list.
    const std::vector<FileFilter> several = parse_file_filters("Both\0*.use;*.*; *.txt\0");
    ASSERT_EQ(several.size(), 1u);
    EXPECT_EQ(several[0].patterns, "*.use * *.txt");
    EXPECT_TRUE(parse_file_filters(nullptr).empty());
    EXPECT_TRUE(parse_file_filters("").empty());
    // A description whose pattern is missing ends the list.
    EXPECT_EQ(parse_file_filters("A\0*.a\0B\0").size(), 1u);
}

TEST(FileFilters, InitialFilterIsOneBased) {
    EXPECT_EQ(initial_filter(4, 1), 0u);
    EXPECT_EQ(initial_filter(4, 4), 3u);
    // Zero, an index past the end and an empty list give 0; for the empty list that is no valid
    // position, so a caller has to check the count.
    EXPECT_EQ(initial_filter(4, 0), 0u);
    EXPECT_EQ(initial_filter(4, 5), 0u);
    EXPECT_EQ(initial_filter(0, 1), 0u);
}

} // namespace
