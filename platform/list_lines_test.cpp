/*
 * Checks that ListLines gives back the text and name of each line after inserts in the middle, an
 * erase and block changes, and that its memory stays close to the bytes put in. Names with control
 * bytes show the difference between the real name and its shown form.
 */
#include "platform/list_lines.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(ListLines, ShownLinesAreMadeFromTheRealNameAndPlainLinesKeptAsGiven) {
    ListLines lines;
    ASSERT_TRUE(lines.insert(0, "[sub]", "sub"));
    ASSERT_TRUE(lines.insert_shown(1, "New: ", "/w/a\nb"));
    ASSERT_TRUE(lines.insert(2, "(a note)", ""));
    // Inserting at 1 moves the "New: " line to 2, so slot order now differs from the order of the
    // bytes in the block.
    ASSERT_TRUE(lines.insert_shown(1, "Deleted ", "/w/plain"));
    ASSERT_EQ(lines.size(), 4u);
    const struct {
        const char* text;
        const char* name;
    } expected[] = {
        {"[sub]", "sub"},
        {"Deleted /w/plain", "/w/plain"},
        {"New: /w/a\\012b", "/w/a\nb"},
        {"(a note)", ""},
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines.text(i), expected[i].text) << i;
        EXPECT_EQ(lines.text_length(i), std::string(expected[i].text).size()) << i;
        EXPECT_EQ(lines.name(i), expected[i].name) << i;
    }
    lines.erase(1);
    EXPECT_EQ(lines.text(1), "New: /w/a\\012b");
    lines.clear();
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(lines.bytes_held(), 0u);
}

// Lines longer than a block get a block of their own; the lines around them
// stay whole.
TEST(ListLines, LongLinesAndManyBlocksKeepEveryLine) {
    ListLines lines;
    const std::string long_name(600 * 1024, 'x');
    for (int i = 0; i < 20000; ++i)
        ASSERT_TRUE(lines.insert_shown(static_cast<size_t>(i),
                                       "New: ", i == 7000 ? long_name : "/w/" + std::to_string(i)));
    EXPECT_EQ(lines.text(6999), "New: /w/6999");
    EXPECT_EQ(lines.name(7000), long_name);
    EXPECT_EQ(lines.text(7001), "New: /w/7001");
    EXPECT_EQ(lines.text(19999), "New: /w/19999");
}

// A shown line holds the real name once, however much longer its shown form.
TEST(ListLines, AShownLineCostsItsNameOnce) {
    const struct {
        const char* what;
        std::string name;
    } cases[] = {
        {"plain", "/home/user/folder/a rather ordinary file name.txt"},
        {"control bytes", std::string(40, '\x01')},
        {"long", "/" + std::string(3000, 'n')},
    };
    constexpr size_t COUNT = 40000;
    for (const auto& c : cases) {
        ListLines lines;
        for (size_t i = 0; i < COUNT; ++i)
            ASSERT_TRUE(lines.insert_shown(i, "Deleted: ", c.name));
        const double per_line = static_cast<double>(lines.bytes_held()) / COUNT;
        // The 48 bytes cover the 9 of the prefix, up to 32 for a 16-byte slot in a vector that
        // doubles, and unused block tails. A second copy of any of these names would exceed them.
        EXPECT_LE(per_line, static_cast<double>(c.name.size()) + 48) << c.what;
    }
}

} // namespace
