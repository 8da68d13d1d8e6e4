/*
 * Checks the escaping of paths in both directions. Fixed pairs pin the exact text written and read
 * back, a round trip covers bytes 1 to 255, and an exhaustive sweep compares escape_path with a
 * plain per-byte rule. The last test feeds unescape_path text that escape_path would not produce.
 */
#include "text/path_escape.h"

#include <gtest/gtest.h>

namespace {

TEST(PathEscape, PlainPathIsWrittenUnchanged) {
    EXPECT_EQ(escape_path("/home/ann/Übersicht.txt"), "/home/ann/Übersicht.txt");
}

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
    // Starts at 1 because a zero byte does not round-trip: it is written as \000, which
    // unescape_path leaves as four characters.
    for (int c = 1; c < 256; ++c)
        all.push_back(static_cast<char>(c));
    EXPECT_EQ(unescape_path(escape_path(all)), all);
    EXPECT_EQ(escape_path(all).find_first_of(" \t\r\n"), std::string::npos);
}

// Every byte value at every place of paths longer than the escaping's steps,
// against the rule taken one byte at a time.
TEST(PathEscape, EveryByteAtEveryPlace) {
    const auto one_byte = [](unsigned char c) -> std::string {
        if (c <= 0x20 || c == 0x7F || c == '\\') {
            // Two high bits, then three and three: a space, 0x20, gives 0, 4, 0 and so \040. The
            // closing '\0' ends the string for the conversion on return.
            const char octal[5] = {'\\', static_cast<char>('0' + (c >> 6)),
                                   static_cast<char>('0' + ((c >> 3) & 7)),
                                   static_cast<char>('0' + (c & 7)), '\0'};
            return octal;
        }
        return std::string(1, static_cast<char>(c));
    };
    for (size_t length : {1, 15, 16, 17, 40}) {
        for (size_t at = 0; at < length; ++at) {
            for (int c = 0; c < 256; ++c) {
                std::string path(length, '/');
                path[length - 1 - at] = static_cast<char>(0xE9); // not UTF-8 on its own
                // Written after the 0xE9, so the byte under test wins where both fall on one
                // place, as at length 1.
                path[at] = static_cast<char>(c);
                std::string want;
                for (unsigned char b : path)
                    want += one_byte(b);
                ASSERT_EQ(escape_path(path), want) << length << " " << at << " " << c;
            }
        }
    }
}

TEST(PathEscape, ForeignBackslashesStandForThemselves) {
    EXPECT_EQ(unescape_path("C:\\WORK\\ABC.TXT"), "C:\\WORK\\ABC.TXT");
    EXPECT_EQ(unescape_path("x\\12"), "x\\12");
    EXPECT_EQ(unescape_path("x\\000y"), "x\\000y");
    // Octal 777 is 511, too large for a byte, so the text stays.
    EXPECT_EQ(unescape_path("x\\777"), "x\\777");
    EXPECT_EQ(unescape_path("\\"), "\\");
}

} // namespace
