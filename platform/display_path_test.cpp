#include "platform/display_path.h"

#include <gtest/gtest.h>

namespace {

TEST(PathDisplay, ShowsControlBytesAsOctalAndTheRestAsItIs) {
    EXPECT_EQ(display_path("/a b/c\\d/\xc3\x9c.txt"), "/a b/c\\d/\xc3\x9c.txt");
    EXPECT_EQ(display_path("a\nb\tc\rd\x7f\x1f"), "a\\012b\\011c\\015d\\177\\037");
    EXPECT_EQ(display_path("line\nbreak").find('\n'), std::string::npos);
}

// Every byte value at every place of paths longer than the search's steps,
// against the rule taken one byte at a time.
TEST(PathDisplay, EveryByteAtEveryPlace) {
    const auto one_byte = [](unsigned char c) -> std::string {
        if ((c >= 0x01 && c <= 0x1F) || c == 0x7F) {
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
                std::string path(length, 'p');
                path[length - 1 - at] = ' ';
                path[at] = static_cast<char>(c);
                std::string want;
                for (unsigned char b : path)
                    want += one_byte(b);
                ASSERT_EQ(display_path(path), want) << length << " " << at << " " << c;
            }
        }
    }
}

TEST(PathDisplay, ShownPathCopiesOnlyAPathThatNeedsIt) {
    std::string scratch;
    const std::string plain = "/a b/c\\d";
    EXPECT_EQ(shown_path(plain, &scratch), plain.c_str());
    EXPECT_EQ(std::string(shown_path("/a\nb", &scratch)), "/a\\012b");
}

} // namespace
