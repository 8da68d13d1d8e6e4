/*
 * Pins what escape_path rewrites, what it leaves alone, and which backslashes unescape_path keeps
 * as they stand.
 */
#include "record/path_escape.h"

#include <gtest/gtest.h>

namespace {

TEST(PathEscape, PlainPathIsWrittenUnchanged) {
    EXPECT_EQ(escape_path("/home/ann/Übersicht.txt"), "/home/ann/Übersicht.txt");
}

// A space is 32, octal 040. The bytes 0xff 0xfe pass through unchanged although they are not valid
// UTF-8.
TEST(PathEscape, EscapesWhiteSpaceControlBytesAndBackslash) {
    struct Case {
        std::string raw, escaped;
    } cases[] = {
        {"a b", "a\\040b"},  {"a\tb", "a\\011b"},      {"a\nb", "a\\012b"},
        {"a\rb", "a\\015b"}, {"a\\b", "a\\134b"},      {std::string("\x01", 1), "\\001"},
        {"\x7f", "\\177"},   {"\xff\xfe", "\xff\xfe"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escape_path(c.raw), c.escaped) << c.raw;
        EXPECT_EQ(unescape_path(c.escaped), c.raw) << c.escaped;
    }
}

TEST(PathEscape, RoundTripsEveryByte) {
    std::string all;
    // Byte 0 is left out: unescape_path does not decode \000, so it would not survive the round
    // trip.
    for (int c = 1; c < 256; ++c)
        all.push_back(static_cast<char>(c));
    EXPECT_EQ(unescape_path(escape_path(all)), all);
    EXPECT_EQ(escape_path(all).find_first_of(" \t\r\n"), std::string::npos);
}

TEST(PathEscape, ForeignBackslashesStandForThemselves) {
    EXPECT_EQ(unescape_path("C:\\WORK\\ABC.TXT"), "C:\\WORK\\ABC.TXT");
    EXPECT_EQ(unescape_path("x\\12"), "x\\12");
    EXPECT_EQ(unescape_path("x\\000y"), "x\\000y");
    // Octal 777 is 7*64 + 7*8 + 7 = 511, which fits no byte, so the text stays.
    EXPECT_EQ(unescape_path("x\\777"), "x\\777");
    EXPECT_EQ(unescape_path("\\"), "\\");
}

} // namespace
