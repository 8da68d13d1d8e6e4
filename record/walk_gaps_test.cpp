/*
 * Checks the message format_walk_gaps builds from hand-filled gaps, without running a walk.
 */
#include "record/walk_gaps.h"

#include <gtest/gtest.h>

namespace {

TEST(WalkGapsText, NamesTheFirstFewAndCountsTheRest) {
    WalkGaps gaps;
    gaps.files = WALK_GAPS_NAMED + 2;
    for (size_t i = 0; i < WALK_GAPS_NAMED; ++i)
        gaps.named.push_back("/f" + std::to_string(i) + " (Permission denied)");
    const std::string text = format_walk_gaps(gaps);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("Not all of the tree could be read:\n7 files could not be read for the "
                         "CRC\n\n/f0 (Permission denied)\n",
                         0),
              0u)
        << text;
    // The expected ending is 11 characters long and has no newline after it.
    EXPECT_EQ(text.substr(text.size() - 11), "\nand 2 more");
    EXPECT_EQ(format_walk_gaps(WalkGaps{}), "");
}

} // namespace
