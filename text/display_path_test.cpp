/*
 * Holds display_path and shown_path to written-out texts and to shown_by_rule, which works out the
 * same form one character at a time. The rule asks reference_character_at where a character ends,
 * while display_path goes by utf8_length and the sixteen-byte search, so a slip in either shows as
 * a difference. The table of high bytes compares display_path with both, which ties the rule to
 * the written texts; the sweep over byte values then rests on the rule alone.
 */
#include "tests/utf8_reference.h"
#include "text/display_path.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

// The first digit holds the top two bits and the others three each: 0x9B gives 2, 3, 3, so \233.
// The closing NUL is needed because the return builds the string from a char pointer.
std::string octal(unsigned char c) {
    const char text[5] = {'\\', static_cast<char>('0' + (c >> 6)),
                          static_cast<char>('0' + ((c >> 3) & 7)), static_cast<char>('0' + (c & 7)),
                          '\0'};
    return text;
}

// The shown form taken a character at a time.
std::string shown_by_rule(const std::string& path) {
    std::string want;
    for (size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        uint32_t code = 0;
        const size_t length = c >= 0x80 ? reference_character_at(path, i, &code) : 0;
        // This must come before the branch for length 0, which would leave a lone 0x80-0x9F as
        // itself. NUL is outside the range and reaches that branch unescaped.
        if ((c >= 0x01 && c <= 0x1F) || c == 0x7F || (c >= 0x80 && c <= 0x9F && length == 0)) {
            want += octal(c);
        } else if (c == '\\') {
            want += "\\\\";
        } else if (length == 0) {
            want += static_cast<char>(c);
        } else {
            const bool hidden = (code >= 0x80 && code <= 0x9F) ||
                                (code >= 0x202A && code <= 0x202E) ||
                                (code >= 0x2066 && code <= 0x2069);
            for (size_t k = i; k < i + length; ++k)
                want += hidden ? octal(static_cast<unsigned char>(path[k])) : path.substr(k, 1);
            // The loop's ++i makes the last step: for U+202E, i moves by 2 here and by 1 there.
            i += length - 1;
        }
    }
    return want;
}

TEST(PathDisplay, ShowsControlsAndBackslashesEscapedAndTheRestAsItIs) {
    EXPECT_EQ(display_path("/a b/\xc3\x9c.txt"), "/a b/\xc3\x9c.txt");
    EXPECT_EQ(display_path("a\nb\tc\rd\x7f\x1f"), "a\\012b\\011c\\015d\\177\\037");
    EXPECT_EQ(display_path("line\nbreak").find('\n'), std::string::npos);
    EXPECT_EQ(display_path("c\\d\\"), "c\\\\d\\\\");
    // NEL, CSI and APC, which a terminal obeys; a no-break space and a lone
    // lead byte are no controls.
    EXPECT_EQ(display_path("a\xc2\x85"
                           "b\xc2\x9b"
                           "c\xc2\x9f"),
              "a\\302\\205b\\302\\233c\\302\\237");
    // 0xC2 before 0x7F is cut short and stays, yet the DEL is still escaped, since a failed
    // character uses up one byte only.
    EXPECT_EQ(display_path("\xc2\xa0\xc2\x7f\xc2"), "\xc2\xa0\xc2\\177\xc2");
}

// A name with a line end and a name that holds the four characters of its
// escape are two files, and never look alike.
TEST(PathDisplay, TwoPathsNeverShowAlike) {
    // Within each group a path is the shown form of the one before it: the name with a line feed
    // shows as a\012b, the second path, which itself shows as a\\012b, the third. Were the
    // backslash not doubled, the first two would show alike.
    const std::vector<std::string> paths = {"a\nb",
                                            "a\\012b",
                                            "a\\\\012b",
                                            "a\\b",
                                            "a\\\\b",
                                            "a\xc2\x85"
                                            "b",
                                            "a\\302\\205b",
                                            "a\\\\302\\\\205b"};
    std::set<std::string> shown;
    for (const std::string& path : paths)
        EXPECT_TRUE(shown.insert(display_path(path)).second) << display_path(path);
    EXPECT_EQ(display_path("a\nb"), "a\\012b");
    EXPECT_EQ(display_path("a\\012b"), "a\\\\012b");
}

// Bytes 0x80-0x9F are shown as themselves only inside a well-formed
// character other than a C1 control; the bidirectional controls, with which
// "evil\u202Etxt.exe" shows as "evilexe.txt", are shown as escapes, and the
// characters beside them are not.
TEST(PathDisplay, LoneHighBytesAndBidirectionalControlsAreShownAsEscapes) {
    // Some literals are split because a hex escape takes in every hex digit after it, as the 2 of
    // 2J after \x9b. After a bad lead byte the search goes on at the next byte: in F0 82 80 AE the
    // lead and 0xAE stay, being above 0x9F, while 0x82 and 0x80 become \202 and \200. U+2029,
    // U+202F, U+2065 and U+206A lie just outside the escaped ranges.
    const struct {
        const char* name;
        std::string path;
        std::string shown;
    } cases[] = {
        {"lone 0x80", "a\x80z", "a\\200z"},
        {"lone CSI",
         "a\x9b"
         "2J",
         "a\\233"
         "2J"},
        {"lone 0x9F", "\x9f", "\\237"},
        {"lone 0xA0, no control", "a\xa0z", "a\xa0z"},
        {"C1 CSI",
         "a\xc2\x9b"
         "2J",
         "a\\302\\233"
         "2J"},
        {"U+00E9", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"U+00DB, 0x9B inside it", "\xc3\x9b", "\xc3\x9b"},
        {"U+0100, 0x80 inside it", "\xc4\x80", "\xc4\x80"},
        {"U+1F600, 0x9F and 0x80 inside it", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"U+2029", "a\xe2\x80\xa9z", "a\xe2\x80\xa9z"},
        {"U+200F", "a\xe2\x80\x8fz", "a\xe2\x80\x8fz"},
        {"U+202A", "a\xe2\x80\xaaz", "a\\342\\200\\252z"},
        {"U+202B", "a\xe2\x80\xabz", "a\\342\\200\\253z"},
        {"U+202C", "a\xe2\x80\xacz", "a\\342\\200\\254z"},
        {"U+202D", "a\xe2\x80\xadz", "a\\342\\200\\255z"},
        {"U+202E", "evil\xe2\x80\xaetxt.exe", "evil\\342\\200\\256txt.exe"},
        {"U+202F", "a\xe2\x80\xafz", "a\xe2\x80\xafz"},
        {"U+2065", "a\xe2\x81\xa5z", "a\xe2\x81\xa5z"},
        {"U+2066", "a\xe2\x81\xa6z", "a\\342\\201\\246z"},
        {"U+2067", "a\xe2\x81\xa7z", "a\\342\\201\\247z"},
        {"U+2068", "a\xe2\x81\xa8z", "a\\342\\201\\250z"},
        {"U+2069", "a\xe2\x81\xa9z", "a\\342\\201\\251z"},
        {"U+206A", "a\xe2\x81\xaaz", "a\xe2\x81\xaaz"},
        {"cut short at the end", "a\xe2\x80", "a\xe2\\200"},
        {"cut short by a letter", "\xe2\x80z", "\xe2\\200z"},
        {"cut short by a control's lead", "\xe2\x80\xe2\x80\xae", "\xe2\\200\\342\\200\\256"},
        {"four bytes cut short", "\xf0\x9f\x98", "\xf0\\237\\230"},
        {"lone lead", "\xc2", "\xc2"},
        {"overlong CSI in two bytes", "\xc1\x9b", "\xc1\\233"},
        {"overlong NUL", "\xc0\x80", "\xc0\\200"},
        {"overlong CSI in three bytes", "\xe0\x82\x9b", "\xe0\\202\\233"},
        {"overlong U+202E in four bytes", "\xf0\x82\x80\xae", "\xf0\\202\\200\xae"},
        {"surrogate", "\xed\xa0\x80", "\xed\xa0\\200"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\xf4\\220\\200\\200"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(display_path(c.path), c.shown) << c.name;
        EXPECT_EQ(display_path(c.path), shown_by_rule(c.path)) << c.name;
        std::string scratch;
        EXPECT_EQ(std::string(shown_path(c.path, &scratch)), c.shown) << c.name;
    }
}

// Every byte value after each kind of beginning of a character, whole or cut
// short, at every place of paths longer than the search's steps, against the
// rule taken a character at a time.
TEST(PathDisplay, EveryByteAtEveryPlace) {
    // A byte 0x80-0xBF completes a character after C2, C3, E2 80, E2 81 and F4 8F BF; after the
    // other beginnings none is completed, since p or a space follows.
    const std::vector<std::string> leads = {"",         "\xc2",     "\xc3", "\xe2",
                                            "\xe2\x80", "\xe2\x81", "\xe0", "\xed",
                                            "\xf0",     "\xf0\x9f", "\xf4", "\xf4\x8f\xbf"};
    // From the start of the path, 4 and 15 are too short for a sixteen-byte step, 16 is exactly
    // one, 17 leaves a byte over and 40 leaves eight after two.
    for (size_t length : {4, 15, 16, 17, 40}) {
        for (const std::string& lead : leads) {
            for (size_t at = 0; at + lead.size() + 1 < length; ++at) {
                for (int c = 0; c < 256; ++c) {
                    std::string path(length, 'p');
                    // 0x20 is the first value past the escaped range that ends at 0x1F, so it must
                    // stay as itself wherever it falls.
                    path[length - 1 - at] = ' ';
                    path.replace(at, lead.size(), lead);
                    path[at + lead.size()] = static_cast<char>(c);
                    ASSERT_EQ(display_path(path), shown_by_rule(path))
                        << length << " " << at << " " << c << " after " << lead.size();
                }
            }
        }
    }
}

TEST(PathDisplay, ShownPathCopiesOnlyAPathThatNeedsIt) {
    std::string scratch;
    const std::string plain = "/a b/c.d/\xc3\x9c\xc2";
    // Both sides are char pointers, so this compares addresses and holds only if the path's own
    // text came back. The lines below make a string of the result to compare contents.
    EXPECT_EQ(shown_path(plain, &scratch), plain.c_str());
    EXPECT_EQ(std::string(shown_path("/a\nb", &scratch)), "/a\\012b");
    EXPECT_EQ(std::string(shown_path("/a\\b", &scratch)), "/a\\\\b");
    EXPECT_EQ(std::string(shown_path("/a\xc2\x80", &scratch)), "/a\\302\\200");
}

} // namespace
