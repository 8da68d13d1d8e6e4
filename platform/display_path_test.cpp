#include "platform/display_path.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

std::string octal(unsigned char c) {
    const char text[5] = {'\\', static_cast<char>('0' + (c >> 6)),
                          static_cast<char>('0' + ((c >> 3) & 7)), static_cast<char>('0' + (c & 7)),
                          '\0'};
    return text;
}

// The shown form taken one byte at a time.
std::string shown_by_rule(const std::string& path) {
    std::string want;
    for (size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        const auto next = i + 1 < path.size() ? static_cast<unsigned char>(path[i + 1]) : 0;
        if ((c >= 0x01 && c <= 0x1F) || c == 0x7F) {
            want += octal(c);
        } else if (c == '\\') {
            want += "\\\\";
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            want += octal(c) + octal(next);
            ++i;
        } else {
            want += static_cast<char>(c);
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
    EXPECT_EQ(display_path("\xc2\xa0\xc2\x7f\xc2"), "\xc2\xa0\xc2\\177\xc2");
}

// A name with a line end and a name that holds the four characters of its
// escape are two files, and never look alike.
TEST(PathDisplay, TwoPathsNeverShowAlike) {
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

// Every byte value, alone and after a C2 lead byte, at every place of paths
// longer than the search's steps, against the rule taken one byte at a time.
TEST(PathDisplay, EveryByteAtEveryPlace) {
    for (size_t length : {2, 15, 16, 17, 40}) {
        for (size_t at = 0; at + 1 < length; ++at) {
            for (int c = 0; c < 256; ++c) {
                for (const bool after_lead : {false, true}) {
                    std::string path(length, 'p');
                    path[length - 1 - at] = ' ';
                    if (after_lead)
                        path[at] = '\xc2';
                    path[at + after_lead] = static_cast<char>(c);
                    ASSERT_EQ(display_path(path), shown_by_rule(path))
                        << length << " " << at << " " << c << " " << after_lead;
                }
            }
        }
    }
}

TEST(PathDisplay, ShownPathCopiesOnlyAPathThatNeedsIt) {
    std::string scratch;
    const std::string plain = "/a b/c.d/\xc3\x9c\xc2";
    EXPECT_EQ(shown_path(plain, &scratch), plain.c_str());
    EXPECT_EQ(std::string(shown_path("/a\nb", &scratch)), "/a\\012b");
    EXPECT_EQ(std::string(shown_path("/a\\b", &scratch)), "/a\\\\b");
    EXPECT_EQ(std::string(shown_path("/a\xc2\x80", &scratch)), "/a\\302\\200");
}

} // namespace
