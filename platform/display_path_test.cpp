#include "platform/display_path.h"

#include <gtest/gtest.h>

namespace {

TEST(PathDisplay, ShowsControlBytesAsOctalAndTheRestAsItIs) {
    EXPECT_EQ(display_path("/a b/c\\d/\xc3\x9c.txt"), "/a b/c\\d/\xc3\x9c.txt");
    EXPECT_EQ(display_path("a\nb\tc\rd\x7f\x1f"), "a\\012b\\011c\\015d\\177\\037");
    EXPECT_EQ(display_path("line\nbreak").find('\n'), std::string::npos);
}

TEST(PathDisplay, ShownPathCopiesOnlyAPathThatNeedsIt) {
    std::string scratch;
    const std::string plain = "/a b/c\\d";
    EXPECT_EQ(shown_path(plain, &scratch), plain.c_str());
    EXPECT_EQ(std::string(shown_path("/a\nb", &scratch)), "/a\\012b");
}

} // namespace
