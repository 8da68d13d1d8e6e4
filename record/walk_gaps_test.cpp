/*
 * Checks the wording and counting of the gap messages, for the message box and for a terminal. The
 * first test fills a record by hand, while the second goes through the note functions and the
 * process-wide record, so it clears that record before, between and after its cases. The expected
 * reasons are the system's English error texts.
 */
#include "record/walk_gaps.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace {

TEST(WalkGapsText, NamesTheFirstFewAndCountsTheRest) {
    WalkGaps gaps;
    gaps.files = WALK_GAPS_NAMED + 2;
    for (size_t i = 0; i < WALK_GAPS_NAMED; ++i)
        gaps.named.push_back({"/f" + std::to_string(i), EACCES, true});
    const std::string text = format_walk_gaps(gaps);
    // Searching backwards from position 0 can match only at the very start, so this compares the
    // beginning of the text.
    EXPECT_EQ(text.rfind("Not all of the tree could be read:\n7 files could not be read for the "
                         "CRC\n\n/f0 (Permission denied)\n",
                         0),
              0u)
        << text;
    // Eleven characters are the line end and "and 2 more"; they also show that no line end
    // follows.
    EXPECT_EQ(text.substr(text.size() - 11), "\nand 2 more");
    EXPECT_EQ(format_walk_gaps(WalkGaps{}), "");
}

// For a terminal: one message a line, each naming its path first, those not
// named counted by kind under the start directory.
TEST(WalkGapsMessages, OneLineEachNamingThePath) {
    clear_walk_gaps();
    note_unlisted_directory("/t/locked/", EACCES);
    note_unread_file("/t/secret", EACCES);
    // The line break has to come out as \012, or this message would take two lines.
    note_unlisted_directory("/t/line\nbreak/", EIO);
    // Two places are left after the three gaps above, so f0 and f1 are named and f2 and f3 only
    // counted.
    for (int i = 0; i < 4; ++i)
        note_unread_file("/t/f" + std::to_string(i), EACCES);
    note_unlisted_directory("/t/last/", EACCES);
    EXPECT_EQ(walk_gap_messages(current_walk_gaps(), "/t/"),
              (std::vector<std::string>{
                  "/t/locked/: cannot be listed in full: Permission denied",
                  "/t/secret: cannot be read for the CRC: Permission denied",
                  "/t/line\\012break/: cannot be listed in full: Input/output error",
                  "/t/f0: cannot be read for the CRC: Permission denied",
                  "/t/f1: cannot be read for the CRC: Permission denied",
                  "/t/: 1 more directory could not be listed in full",
                  "/t/: 2 more files could not be read for the CRC",
              }));

    clear_walk_gaps();
    EXPECT_EQ(walk_gap_messages(current_walk_gaps(), "/t/"), std::vector<std::string>{});
    note_unlisted_start("/gone/", ENOENT);
    EXPECT_EQ(walk_gap_messages(current_walk_gaps(), "/gone/"),
              std::vector<std::string>{"/gone/: cannot be listed: No such file or directory"});
    clear_walk_gaps();
}

} // namespace
