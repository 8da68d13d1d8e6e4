// JSON strings of the terminal's --json lines.
#include "text/json_string.h"
#include "text/path_escape.h"

#include <gtest/gtest.h>

namespace {

std::string json(std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

TEST(JsonString, EscapesWhatJsonAndItsReadersNeedAndNothingElse) {
    // The text with a NUL is given its length, 18, because a string built from the pointer alone
    // would end at the NUL. Its literal is split after \x07, or the e of esc would be read as a
    // hex digit.
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"", R"("")"},
        {"/usr/bin/hello", R"("/usr/bin/hello")"},
        {"quote\" back\\slash", R"("quote\" back\\slash")"},
        {"tab\tline\ncr\r", R"("tab\tline\ncr\r")"},
        {std::string("nul\0bell\x07"
                     "esc\x1b del\x7f",
                     18),
         R"("nul\u0000bell\u0007esc\u001b del\u007f")"},
        // Characters beyond ASCII stand for themselves, the line and
        // paragraph separators excepted.
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"a\xe2\x80\xa8"
         "b\xe2\x80\xa9",
         R"("a\u2028b\u2029")"},
        // A byte that begins no character becomes U+FFFD.
        {"lone\xff", R"("lone\ufffd")"},
        {"cut\xe2\x82", R"("cut\ufffd\ufffd")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json(c.text), c.json) << c.json;
}

TEST(JsonString, WellFormedUtf8IsToldApart) {
    EXPECT_TRUE(is_utf8(""));
    EXPECT_TRUE(is_utf8("plain / path"));
    EXPECT_TRUE(is_utf8("\xc3\xa9\xf0\x9f\x98\x80"));
    // In order: a byte that is never a lead, a lead cut short, an overlong slash, the surrogate
    // U+D800, U+110000, and a lone continuation byte that is reached only after the a.
    for (const char* bad :
         {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\x80"})
        EXPECT_FALSE(is_utf8(bad)) << bad;
}

TEST(JsonString, TheEscapedPathIsUtf8AndDecodesToThePath) {
    // The space, the backslash and the line feed are escaped by escape_path, and the bytes 0xFF,
    // 0xFE, 0xE2 and 0x82 by the UTF-8 step after it; the whole U+00E9 passes through both.
    const struct {
        std::string path;
        std::string escaped;
    } cases[] = {
        {"/a b/c\\d\n", "/a\\040b/c\\134d\\012"},
        {"/caf\xc3\xa9", "/caf\xc3\xa9"},
        {"/not\xff\xfeutf8", "/not\\377\\376utf8"},
        {"/cut\xe2\x82", "/cut\\342\\202"},
    };
    for (const auto& c : cases) {
        const std::string escaped = escape_path_as_utf8(c.path);
        EXPECT_EQ(escaped, c.escaped);
        EXPECT_TRUE(is_utf8(escaped));
        // Decoding must give back the malformed bytes too, which a replacement character could
        // not.
        EXPECT_EQ(unescape_path(escaped), c.path);
    }
}

} // namespace
