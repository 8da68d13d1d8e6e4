// The progress line: its width in a terminal, and what it writes there.
#include "platform/console/progress_line.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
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

// A pseudo-terminal of the given width: the progress line writes to its
// other side, the test reads from this one.
class ProgressOnTerminal : public testing::Test {
  protected:
    void SetUp() override {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0) << strerror(errno);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0) << strerror(errno);
        termios mode;
        tcgetattr(slave_, &mode);
        cfmakeraw(&mode);
        tcsetattr(slave_, TCSANOW, &mode);
        const winsize size{3, 30, 0, 0};
        ioctl(slave_, TIOCSWINSZ, &size);
    }
    void TearDown() override {
        close(slave_);
        close(master_);
    }
    std::string written() {
        std::string text;
        pollfd p{master_, POLLIN, 0};
        while (poll(&p, 1, 50) > 0) {
            char buffer[4096];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<size_t>(n));
        }
        return text;
    }
    int master_ = -1;
    int slave_ = -1;
};

TEST_F(ProgressOnTerminal, OneLineRewrittenAtMostTenTimesASecondWithinTheWidth) {
    ProgressLine line(slave_);
    line.status("/tree/a.txt");
    line.status("/tree/b.txt"); // within the tenth of a second: not drawn
    EXPECT_EQ(written(), "\r1 file  /tree/a.txt");
    usleep(110'000);
    line.status("/tree/a-long-directory-name/c.txt");
    // 29 columns: the last one stays free. The shorter line before is
    // overwritten in full.
    EXPECT_EQ(written(), "\r3 files  ...ectory-name/c.txt");
    usleep(110'000);
    line.status("Checking for deleted files...");
    EXPECT_EQ(written(), "\r3 files  ... deleted files...");
    line.clear();
    EXPECT_EQ(written(), "\r" + std::string(29, ' ') + "\r");
    line.clear();
    EXPECT_EQ(written(), "");
    usleep(110'000);
    line.status("/tree/d");
    line.status("");
    EXPECT_EQ(written(), "\r4 files  /tree/d\r" + std::string(16, ' ') + "\r");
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
