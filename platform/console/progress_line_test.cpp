// The progress line: its width in a terminal, and what it writes there.
#include "platform/console/progress_line.h"
#include "tests/drive_harness.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(ProgressWidth, ColumnsOfCharacters) {
    const struct {
        const char* text;
        size_t columns;
    } cases[] = {
        {"", 0},
        {"/usr/bin", 8},
        {"caf\xC3\xA9", 4},              // é, two bytes
        {"\xE6\x97\xA5\xE6\x9C\xAC", 4}, // two CJK characters, two columns each
        {"\xF0\x9F\x98\x80", 2},         // an emoji
        {"\xFF\xC3", 2},                 // no UTF-8: a column per byte
        {"\xE6\x97", 2},                 // a character cut short
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_columns(c.text), c.columns) << c.text;
}

TEST(ProgressWidth, ALongPathKeepsItsEnd) {
    EXPECT_EQ(fit_to_width("/usr/share/doc", 14), "/usr/share/doc");
    EXPECT_EQ(fit_to_width("/usr/share/doc", 13), ".../share/doc");
    EXPECT_EQ(fit_to_width("/usr/share/doc", 5), "...oc");
    EXPECT_EQ(fit_to_width("/usr/share/doc", 2), "..");
    // A wide character is never cut in half.
    EXPECT_EQ(fit_to_width("/a/\xE6\x97\xA5\xE6\x9C\xAC", 6), "...\xE6\x9C\xAC");
    EXPECT_EQ(fit_to_width("/a/\xE6\x97\xA5\xE6\x9C\xAC", 5), "...\xE6\x9C\xAC");
    EXPECT_EQ(fit_to_width("/a/\xE6\x97\xA5\xE6\x9C\xAC", 4), "...");
}

// The progress line writes to a terminal 30 columns wide.
class ProgressOnTerminal : public testing::Test {
  protected:
    void SetUp() override { t_ = drive::open_terminal(30); }
    void TearDown() override {
        close(t_.terminal);
        close(t_.master);
    }
    std::string written() { return drive::read_terminal(t_.master); }
    drive::Terminal t_;
};

TEST_F(ProgressOnTerminal, OneLineRewrittenAtMostTenTimesASecondWithinTheWidth) {
    ProgressLine line(t_.terminal);
    line.status("/tree/a.txt");
    line.status("/tree/b.txt"); // within the tenth of a second: not drawn
    EXPECT_EQ(written(), "\r1 file  /tree/a.txt");
    usleep(110'000);
    line.status("/tree/a-long-directory-name/c.txt");
    // 27 columns: the last three stay free. The shorter line before is
    // overwritten in full.
    EXPECT_EQ(written(), "\r3 files  ...tory-name/c.txt");
    usleep(110'000);
    line.status("Checking for deleted files...");
    EXPECT_EQ(written(), "\r3 files  ...eleted files...");
    line.clear();
    // A "^C" that the terminal echoes after the line goes too.
    EXPECT_EQ(written(), "\r" + std::string(29, ' ') + "\r");
    line.clear();
    EXPECT_EQ(written(), "");
    usleep(110'000);
    line.status("/tree/d");
    line.status("");
    EXPECT_EQ(written(), "\r4 files  /tree/d\r" + std::string(18, ' ') + "\r");

    // A narrower line blanks what the widest one since the clear left, and
    // the clear takes two columns more than that one: a "^C" echoed after
    // it goes too, whichever line it followed.
    usleep(110'000);
    line.status("/tree/eeeeeeeeeeee");
    usleep(110'000);
    line.status("/tree/f");
    usleep(110'000);
    line.status("/tree/g");
    line.clear();
    EXPECT_EQ(written(), "\r5 files  /tree/eeeeeeeeeeee\r6 files  /tree/f" + std::string(11, ' ') +
                             "\r7 files  /tree/g" + std::string(11, ' ') + "\r" +
                             std::string(29, ' ') + "\r");
}

TEST(ProgressElsewhere, NothingIsWrittenWhereNoTerminalIs) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    ProgressLine line(fds[1]);
    line.status("/tree/a.txt");
    line.clear();
    char c;
    EXPECT_EQ(read(fds[0], &c, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    close(fds[0]);
    close(fds[1]);
}

} // namespace
