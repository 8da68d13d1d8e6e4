/*
 * Checks the help parser and renderer on two kinds of input: the shipped help file, whose topics
 * and links must suit the program, and short texts written in the tests. The latter go through
 * parsed when they must be accepted, and straight to parse_help_text when they must be refused.
 * The rendering test compares the complete HTML, so tag order and line breaks count.
 */
#include "platform/help_file.h"

#include <gtest/gtest.h>

namespace {

// The path starts at the source directory given by the build, so the tests do not depend on the
// directory they run in.
const std::string SHIPPED = std::string(KORVALIN_SOURCE_DIR) + "/resources/KORVALIN.HLP";

// EXPECT_TRUE rather than ASSERT_TRUE, which cannot be used in a function that returns a value.
// After a failure the returned help has no topics.
HelpFile parsed(const std::string& text) {
    HelpFile help;
    std::string error;
    EXPECT_TRUE(parse_help_text(text, &help, &error)) << error;
    return help;
}

TEST(HelpFile, ShippedFileHasContentsFirstAndTheThreeKeys) {
    HelpFile help;
    std::string error;
    ASSERT_TRUE(read_help_file(SHIPPED, &help, &error)) << error;
    ASSERT_FALSE(help.topics.empty());
    EXPECT_EQ(help.topics[0].key, "contents");
    // "Results" may differ in case from the file's key; the search in the HTML below uses t->key,
    // the spelling that the renderer writes.
    for (const char* key : {"directory", "options", "Results"}) {
        const HelpTopic* t = find_help_topic(help, key);
        ASSERT_NE(t, nullptr) << key;
        EXPECT_FALSE(t->lines.empty()) << key;
        // The contents page leads to every topic the dialogs ask for.
        EXPECT_NE(help_topic_html(help, help.topics[0]).find("topic:" + t->key), std::string::npos)
            << key;
    }
}

// A bare link shows the linked topic's title, which reads right only as an
// entry of a list of topics; in a sentence the words must be given.
TEST(HelpFile, ShippedFileUsesBareLinksOnlyAsWholeListLines) {
    HelpFile help;
    std::string error;
    ASSERT_TRUE(read_help_file(SHIPPED, &help, &error)) << error;
    for (const HelpTopic& t : help.topics)
        for (const std::string& line : t.lines)
            for (size_t at = line.find("[["); at != std::string::npos;
                 at = line.find("[[", at + 2)) {
                const size_t close = line.find("]]", at);
                ASSERT_NE(close, std::string::npos) << line;
                if (line.substr(at, close - at).find('|') != std::string::npos)
                    continue;
                // The link must fill the list line: in "- [[next]]" at is 2, close is 8 and the
                // size is 10.
                EXPECT_TRUE(at == 2 && line.rfind("- ", 0) == 0 && close + 2 == line.size())
                    << t.key << ": " << line;
            }
}

TEST(HelpFile, KeysMatchWithoutLetterCaseAndUnknownKeysFindNothing) {
    const HelpFile help = parsed("@topic contents Contents\nx\n@topic Results The results\ny\n");
    // Comparing addresses shows that the topic itself is returned, not a copy.
    EXPECT_EQ(find_help_topic(help, "results"), &help.topics[1]);
    EXPECT_EQ(find_help_topic(help, "RESULTS"), &help.topics[1]);
    // The start of a key is not enough for a match.
    EXPECT_EQ(find_help_topic(help, "Result"), nullptr);
    EXPECT_EQ(find_help_topic(help, ""), nullptr);
}

TEST(HelpFile, TopicsKeepTheirTitleAndBody) {
    const HelpFile help = parsed("# comment\r\n\r\n@topic a  The  first \r\none\r\n\r\ntwo\r\n\r\n"
                                 "@topic b Second\n# not a comment here\n");
    ASSERT_EQ(help.topics.size(), 2u);
    EXPECT_EQ(help.topics[0].title, "The  first");
    // The blank line between the two texts stays, the one before the next topic goes, and no "\r"
    // is left.
    EXPECT_EQ(help.topics[0].lines, (std::vector<std::string>{"one", "", "two"}));
    EXPECT_EQ(help.topics[1].lines, (std::vector<std::string>{"# not a comment here"}));
}

TEST(HelpFile, GarbledTextIsRefusedWithItsLine) {
    // The last case gives its length, 15 bytes, because a string made from the bare literal would
    // end at the NUL.
    struct Case {
        std::string text, error_part;
    } cases[] = {
        {"", "no topic"},
        {"# only a comment\n", "no topic"},
        {"hello\n@topic a A\n", "line 1: text before"},
        {"@topic\n", "line 1: a topic needs a key and a title"},
        {"@topic key\n", "line 1: a topic needs a key and a title"},
        {"@topic a A\n@topic A again\n", "line 2: the key \"A\" is given twice"},
        {"@topic a A\nsee [[b]]\n", "line 2: a link to the unknown topic \"b\""},
        {"@topic a A\n\nsee [[a\n", "line 3: a link without"},
        {"@topic a A\nsee [[|words]]\n", "line 2: a link without"},
        {std::string("@topic a A\nx\0y\n", 15), "NUL byte"},
    };
    for (const Case& c : cases) {
        HelpFile help;
        std::string error;
        EXPECT_FALSE(parse_help_text(c.text, &help, &error)) << c.text;
        EXPECT_NE(error.find(c.error_part), std::string::npos) << c.text << " -> " << error;
        // Some cases fail after a topic was already stored, such as the key given twice, so this
        // shows that the partial result is cleared.
        EXPECT_TRUE(help.topics.empty()) << c.text;
    }
}

TEST(HelpFile, MissingFileIsAnError) {
    HelpFile help;
    std::string error;
    EXPECT_FALSE(read_help_file("/nonexistent/KORVALIN.HLP", &help, &error));
    EXPECT_FALSE(error.empty());
}

TEST(HelpFile, BodyBecomesParagraphsListsAndLinks) {
    // The indented line shows that a list item goes on over a second line with its indent reduced
    // to one space, and the two links show the title and the given words.
    const HelpFile help = parsed("@topic contents Help & <more>\n"
                                 "First line\ngoes on.\n\n"
                                 "- item [[next]]\n  still the item\n- [[next|other words]]\n\n"
                                 "A <b>\"quoted\"</b> & done.\n"
                                 "@topic next The next topic\n");
    EXPECT_EQ(help_topic_html(help, help.topics[0]),
              "<h2>Help &amp; &lt;more&gt;</h2>\n"
              "<p>First line goes on.</p>\n"
              "<ul>\n<li>item <a href=\"topic:next\">The next topic</a> still the item</li>\n"
              "<li><a href=\"topic:next\">other words</a></li>\n</ul>\n"
              "<p>A &lt;b&gt;&quot;quoted&quot;&lt;/b&gt; &amp; done.</p>\n");
}

} // namespace
