/*
 * Exercises the changes file from outside: what the writers put on disk, what the parser makes of
 * text, and which file may be created, read or removed at a path. EXAMPLE and write_example
 * describe the same three entries, so writer tests compare bytes with EXAMPLE while parser tests
 * feed it in without touching the disk. Tests on the ChangesFile fixture create the file, write,
 * close the stream, then read back or remove through reader_, which outlives the stream.
 * FileSizeLimit makes writes fail on demand, so errors that surface only at a flush can be
 * observed.
 */
#include "compare/changes_file.h"
#include "tests/drive_harness.h"
#include "tests/scratch.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using drive::read_file;
using drive::write_file;

// The worked example: a new file, a file whose time, date and size changed
// and a file that is gone, under the start directory /WORK/.
const std::string EXAMPLE = "/WORK/\r\n"
                            "Monday 04/03/1996  10:00'00\"\r\n"
                            "/WORK/A.TXT\r\n"
                            "n\r\n"
                            "8293 28707 512\r\n"
                            "/WORK/B.TXT\r\n"
                            "tds\r\n"
                            "8292 8293 18922 28758 1200 1350\r\n"
                            "/WORK/C.TXT\r\n"
                            "u\r\n";

// In the order of the numeric line, recorded before current for each pair: date 8292 to 8293, time
// 18922 to 28758, size 1200 to 1350. The six numbers differ, so a swapped field shows up.
const ChangedValues B_VALUES{8292, 8293, 18922, 28758, 1200, 1350};

// The calls must follow EXAMPLE line by line. The && chain stops at the first writer that fails,
// so true means that the stream took every part.
bool write_example(FILE* stream) {
    return write_changes_header(stream, "/WORK/", "Monday 04/03/1996  10:00'00\"") &&
           write_new_entry(stream, "/WORK/A.TXT", 8293, 28707, 512) &&
           write_changed_entry(
               stream, "/WORK/B.TXT",
               check_bit(CHECK_TIME) | check_bit(CHECK_DATE) | check_bit(CHECK_SIZE), B_VALUES) &&
           write_deleted_entry(stream, "/WORK/C.TXT");
}

class ChangesFile : public drive::ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        path_ = dir + CHANGES_FILE_NAME;
    }
    // A test that hands reader_ to remove_changes_file must set it to -1 afterwards. That call
    // closes the descriptor, and a second close here could hit an unrelated file that has since
    // been given the same number.
    void TearDown() override {
        if (reader_ >= 0)
            close(reader_);
        ScratchTest::TearDown();
    }

    std::string path_;
    int reader_ = -1; // the latest created file's reading descriptor
};

TEST(ChangesFilePath, FollowsTempThenTmpdirThenTheRuntimeDirectoryThenTmp) {
    struct Case {
        const char* temp;
        const char* tmpdir;
        const char* runtime;
        const char* path;
    };
    // An empty value falls through to the next variable just as nullptr does, and a trailing slash
    // is not doubled: "/t" and "/t/" both give "/t/~_-FEM-_", and "/" gives "/~_-FEM-_".
    for (const Case& c : {
             Case{"/t", "/u", "/r", "/t/~_-FEM-_"},
             Case{"/t/", nullptr, nullptr, "/t/~_-FEM-_"},
             Case{"", "/u", "/r", "/u/~_-FEM-_"},
             Case{nullptr, "/u/", nullptr, "/u/~_-FEM-_"},
             // Another user's file in /tmp cannot stand in the way of the
             // user's own runtime directory.
             Case{nullptr, nullptr, "/run/user/1000", "/run/user/1000/~_-FEM-_"},
             Case{"", "", "/r/", "/r/~_-FEM-_"},
             Case{"", "", "", "/tmp/~_-FEM-_"},
             Case{nullptr, nullptr, nullptr, "/tmp/~_-FEM-_"},
             Case{"/", nullptr, nullptr, "/~_-FEM-_"},
         }) {
        // Null pointers are replaced by "unset" in the message because streaming a null char
        // pointer is undefined.
        EXPECT_EQ(c.path, changes_file_path_from(c.temp, c.tmpdir, c.runtime))
            << (c.temp ? c.temp : "unset") << " " << (c.tmpdir ? c.tmpdir : "unset") << " "
            << (c.runtime ? c.runtime : "unset");
    }
}

// The variables belong to the whole process, so these changes outlast the test: it ends with all
// three unset.
TEST(ChangesFilePath, ReadsTheEnvironment) {
    setenv("TEMP", "/from/temp", 1);
    setenv("TMPDIR", "/from/tmpdir", 1);
    setenv("XDG_RUNTIME_DIR", "/from/runtime", 1);
    EXPECT_EQ("/from/temp/~_-FEM-_", changes_file_path());
    // Emptied here but removed below, so both ways of being unset are covered against the real
    // environment.
    setenv("TEMP", "", 1);
    EXPECT_EQ("/from/tmpdir/~_-FEM-_", changes_file_path());
    unsetenv("TEMP");
    unsetenv("TMPDIR");
    EXPECT_EQ("/from/runtime/~_-FEM-_", changes_file_path());
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ("/tmp/~_-FEM-_", changes_file_path());
}

TEST_F(ChangesFile, ExampleWrittenByteForByte) {
    std::string error;
    FILE* stream = create_changes_file(path_, &reader_, &error);
    ASSERT_NE(nullptr, stream) << error;
    ASSERT_TRUE(write_example(stream));
    ASSERT_TRUE(close_changes_file(stream, &error)) << error;
    // Compared only after the close, since until then the bytes may still sit in the stream's
    // buffer.
    EXPECT_EQ(EXAMPLE, read_file(path_));
    struct stat status;
    ASSERT_EQ(0, stat(path_.c_str(), &status));
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits, so
    // none of these may be set beyond 0600.
    EXPECT_EQ(0600u, status.st_mode & 07777);
}

// Backslash, space, tab and newline become \134, \040, \011 and \012, so a newline in a name
// cannot split its entry's lines. The stamp is written as it is, double space included, and a
// negative size passes through.
TEST_F(ChangesFile, PathsAreWrittenEscaped) {
    std::string error;
    FILE* stream = create_changes_file(path_, &reader_, &error);
    ASSERT_NE(nullptr, stream) << error;
    ASSERT_TRUE(write_changes_header(stream, "C:\\WORK\\", "stamp with  spaces"));
    ASSERT_TRUE(write_deleted_entry(stream, "C:\\WORK\\A B.TXT"));
    ASSERT_TRUE(write_new_entry(stream, "/w/tab\there\nnewline", 1, 2, -3));
    ASSERT_TRUE(close_changes_file(stream, &error)) << error;
    EXPECT_EQ("C:\\134WORK\\134\r\n"
              "stamp with  spaces\r\n"
              "C:\\134WORK\\134A\\040B.TXT\r\n"
              "u\r\n"
              "/w/tab\\011here\\012newline\r\n"
              "n\r\n"
              "1 2 -3\r\n",
              read_file(path_));
    // The stream is already closed. Reading works because reader_ is a descriptor of its own.
    ChangesFileContents contents;
    ASSERT_TRUE(read_changes_file(reader_, &contents, &error)) << error;
    EXPECT_EQ("C:\\WORK\\", contents.startdir);
    EXPECT_EQ("stamp with  spaces", contents.stamp);
    ASSERT_EQ(2u, contents.entries.size());
    EXPECT_EQ("C:\\WORK\\A B.TXT", contents.entries[0].path);
    EXPECT_EQ("/w/tab\there\nnewline", contents.entries[1].path);
}

// The bits are combined in other orders than the expected letters, which shows that the output
// follows LETTER_ORDER and not the caller.
TEST(ChangesFileKeys, LettersComeInTheOrderCtds) {
    EXPECT_EQ("c", key_letters(check_bit(CHECK_CRC)));
    EXPECT_EQ("cs", key_letters(check_bit(CHECK_SIZE) | check_bit(CHECK_CRC)));
    EXPECT_EQ("td", key_letters(check_bit(CHECK_DATE) | check_bit(CHECK_TIME)));
    EXPECT_EQ("ctds", key_letters(check_bit(CHECK_SIZE) | check_bit(CHECK_DATE) |
                                  check_bit(CHECK_TIME) | check_bit(CHECK_CRC)));
}

TEST(ChangesFileReading, EachKindReadBack) {
    const ChangesFileContents contents = parse_changes_file(EXAMPLE);
    EXPECT_FALSE(contents.incomplete);
    EXPECT_EQ("/WORK/", contents.startdir);
    EXPECT_EQ("Monday 04/03/1996  10:00'00\"", contents.stamp);
    // The three numbers of a new entry land in the current fields and leave the recorded ones 0:
    // "8293 28707 512" becomes {0, 8293, 0, 28707, 0, 512}.
    const std::vector<ChangesEntry> expected = {
        {ChangesKind::NEW, "/WORK/A.TXT", "n", {0, 8293, 0, 28707, 0, 512}},
        {ChangesKind::CHANGED, "/WORK/B.TXT", "tds", B_VALUES},
        {ChangesKind::DELETED, "/WORK/C.TXT", "u", {}},
    };
    EXPECT_EQ(expected, contents.entries);
}

// The kind decides whether a numeric line follows, so a wrong choice would shift all later lines.
// "un" is new and takes three numbers, "su" is deleted and takes none, and "sdtc" and the unknown
// "x" are changed and take six. The empty second line is a valid stamp: only an empty path or key
// line ends the reading.
TEST(ChangesFileReading, KindFollowsTheLettersNThenU) {
    const ChangesFileContents contents = parse_changes_file(
        "/W/\n\n/a\nun\n1 2 3\n/b\nsu\n/c\nsdtc\n1 2 3 4 5 6\n/d\nx\n0 0 0 0 0 0\n");
    ASSERT_EQ(4u, contents.entries.size());
    EXPECT_EQ(ChangesKind::NEW, contents.entries[0].kind);
    EXPECT_EQ(ChangesKind::DELETED, contents.entries[1].kind);
    EXPECT_EQ(ChangesKind::CHANGED, contents.entries[2].kind);
    EXPECT_EQ((ChangedValues{1, 2, 3, 4, 5, 6}), contents.entries[2].values);
    EXPECT_EQ(ChangesKind::CHANGED, contents.entries[3].kind);
    EXPECT_FALSE(contents.incomplete);
}

// A bad number becomes 0 without shifting its neighbours or dropping the entry. In the first entry
// 65536 is one past uint16_t, "x7" is no number and the last is one past the int64_t maximum. In
// the second, a tab and double spaces separate 1, 2 and 3, then -4 does not fit an unsigned time,
// "+5" is not accepted and the sixth number is missing.
TEST(ChangesFileReading, BadNumbersReadAsZero) {
    const ChangesFileContents contents = parse_changes_file(
        "/W/\r\ns\r\n/a\r\nn\r\n65536 x7 9223372036854775808\r\n/b\r\nt\r\n1\t2  3 -4 +5\r\n");
    ASSERT_EQ(2u, contents.entries.size());
    EXPECT_EQ((ChangedValues{}), contents.entries[0].values);
    EXPECT_EQ((ChangedValues{1, 2, 3, 0, 0, 0}), contents.entries[1].values);
}

TEST(ChangesFileReading, EmptyLineWherePathOrKeysBelongEndsTheEntries) {
    struct Case {
        const char* text;
        size_t entries;
    };
    // In the first text /a is complete before the empty line, so one entry remains. In the second
    // the empty line stands where the key letters of /a belong, so none does. Reading does not
    // resume at /b in either.
    for (const Case& c : {Case{"/W/\ns\n/a\nu\n\n/b\nu\n", 1}, Case{"/W/\ns\n/a\n\n/b\nu\n", 0}}) {
        const ChangesFileContents contents = parse_changes_file(c.text);
        EXPECT_TRUE(contents.incomplete) << c.text;
        EXPECT_EQ(c.entries, contents.entries.size()) << c.text;
    }
}

// The offset right after the example's line n.
size_t after_line(size_t n) {
    size_t pos = 0;
    for (size_t line = 0; line < n; ++line) {
        // n may be at most 10, the number of lines in EXAMPLE. Past that, find returns npos and
        // adding 1 wraps the position to 0.
        pos = EXAMPLE.find('\n', pos) + 1;
    }
    return pos;
}

// Cut at every byte offset: the header lines and entries that are complete
// are read, nothing else, and incomplete tells whether the cut fell inside.
TEST(ChangesFileReading, TruncatedAnywhere) {
    const ChangesFileContents whole = parse_changes_file(EXAMPLE);
    const std::vector<size_t> entry_ends = {after_line(5), after_line(8), after_line(10)};
    for (size_t length = 0; length <= EXAMPLE.size(); ++length) {
        // An exact allocation, so that a read past the end trips the sanitizer.
        std::unique_ptr<char[]> bytes(new char[length]);
        EXAMPLE.copy(bytes.get(), length);
        const ChangesFileContents cut = parse_changes_file(std::string_view(bytes.get(), length));
        size_t complete_entries = 0;
        // A cut right after the header counts as complete, being a comparison that found nothing.
        // An empty text does not, because its header is missing.
        bool at_boundary = length == after_line(2);
        for (size_t end : entry_ends) {
            complete_entries += end <= length ? 1 : 0;
            at_boundary = at_boundary || end == length;
        }
        EXPECT_EQ(!at_boundary, cut.incomplete) << length;
        // The start directory is delivered as soon as its own line is complete, even when the
        // stamp is cut off.
        EXPECT_EQ(length >= after_line(1) ? "/WORK/" : "", cut.startdir) << length;
        EXPECT_EQ(length >= after_line(2) ? whole.stamp : "", cut.stamp) << length;
        ASSERT_EQ(complete_entries, cut.entries.size()) << length;
        for (size_t i = 0; i < complete_entries; ++i) {
            EXPECT_EQ(whole.entries[i], cut.entries[i]) << length;
        }
    }
}

TEST(ChangesFileReading, BareLineEndsAndMissingFinalLineEnd) {
    const ChangesFileContents contents = parse_changes_file("/W/\nstamp\n/a\nu\n/b\nu");
    ASSERT_EQ(1u, contents.entries.size());
    EXPECT_TRUE(contents.incomplete) << "the last line may have been cut short";
}

TEST_F(ChangesFile, LeftoverOwnFileIsReplacedEmpty) {
    write_file(path_, "left over from an earlier run\r\n");
    // The mode given at creation applies only to a new file. Ending with 0600 therefore shows that
    // the leftover was removed and not merely truncated.
    chmod(path_.c_str(), 0644);
    std::string error;
    FILE* stream = create_changes_file(path_, &reader_, &error);
    ASSERT_NE(nullptr, stream) << error;
    ASSERT_TRUE(close_changes_file(stream, &error)) << error;
    EXPECT_EQ("", read_file(path_));
    struct stat status;
    ASSERT_EQ(0, stat(path_.c_str(), &status));
    EXPECT_EQ(0600u, status.st_mode & 07777);
}

TEST_F(ChangesFile, LinkAtThePathIsRefusedAndNothingWritten) {
    const std::string target = dir + "target";
    write_file(target, "precious");
    // Following the first link would overwrite an existing file, and following the dangling one
    // would create a new file at its target. Both must be refused.
    for (const std::string& points_to : {target, dir + "missing"}) {
        unlink(path_.c_str());
        ASSERT_EQ(0, symlink(points_to.c_str(), path_.c_str()));
        std::string error;
        EXPECT_EQ(nullptr, create_changes_file(path_, &reader_, &error));
        EXPECT_NE(std::string::npos, error.find("symbolic link")) << error;
        EXPECT_EQ("precious", read_file(target));
        EXPECT_FALSE(std::filesystem::exists(dir + "missing"));
        struct stat status;
        // lstat looks at the link itself, where stat would follow it.
        ASSERT_EQ(0, lstat(path_.c_str(), &status));
        EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the link is left alone";
    }
}

TEST_F(ChangesFile, DirectoryOrFifoAtThePathIsRefused) {
    ASSERT_EQ(0, mkdir(path_.c_str(), 0700));
    std::string error;
    EXPECT_EQ(nullptr, create_changes_file(path_, &reader_, &error));
    EXPECT_NE(std::string::npos, error.find("other than a file")) << error;
    rmdir(path_.c_str());
    // Opening a FIFO can block until its other end is opened, so the refusal has to come without
    // waiting on it.
    ASSERT_EQ(0, mkfifo(path_.c_str(), 0600));
    EXPECT_EQ(nullptr, create_changes_file(path_, &reader_, &error));
    EXPECT_NE(std::string::npos, error.find("other than a file")) << error;
}

TEST_F(ChangesFile, AnotherUsersFileIsRefusedAndLeftAlone) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another user";
    }
    write_file(path_, "theirs");
    ASSERT_EQ(0, chown(path_.c_str(), 65534, 65534));
    std::string error;
    EXPECT_EQ(nullptr, create_changes_file(path_, &reader_, &error));
    EXPECT_NE(std::string::npos, error.find("another user")) << error;
    EXPECT_EQ("theirs", read_file(path_));
}

TEST_F(ChangesFile, MissingDirectoryIsReported) {
    std::string error;
    EXPECT_EQ(nullptr, create_changes_file(dir + "no/such/" + CHANGES_FILE_NAME, &reader_, &error));
    EXPECT_NE(std::string::npos, error.find("No such file or directory")) << error;
}

TEST_F(ChangesFile, RemovedAfterUse) {
    std::string error;
    FILE* stream = create_changes_file(path_, &reader_, &error);
    ASSERT_NE(nullptr, stream) << error;
    ASSERT_TRUE(close_changes_file(stream, &error));
    // This closes reader_, whose old number stays behind until the next create_changes_file
    // overwrites it.
    ASSERT_TRUE(remove_changes_file(path_, reader_, &error)) << error;
    EXPECT_FALSE(std::filesystem::exists(path_));
    stream = create_changes_file(path_, &reader_, &error);
    ASSERT_NE(nullptr, stream) << error;
    ASSERT_TRUE(close_changes_file(stream, &error));
    unlink(path_.c_str());
    EXPECT_TRUE(remove_changes_file(path_, reader_, &error)) << "already gone";
    reader_ = -1;
}

TEST_F(ChangesFile, UnreadableFileIsReported) {
    // A directory can be opened for reading, but read on it fails with EISDIR, which gives a
    // dependable read error.
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ChangesFileContents contents;
    std::string error;
    EXPECT_FALSE(read_changes_file(fd, &contents, &error));
    close(fd);
    EXPECT_EQ("The changes file cannot be read: Is a directory", error);
}

// While it lives, writes to a regular file past limit bytes fail with EFBIG,
// as on a full disk (SIGXFSZ is ignored, as the program ignores it).
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t limit) {
        // The signal is ignored before the limit drops, since by default SIGXFSZ would end the
        // process at the first write past it.
        previous_handler_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        // Only the soft limit is lowered. An unprivileged process could not raise a lowered hard
        // limit again.
        const rlimit small{limit, saved_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        // Undone in reverse order, so the limit is never low while the signal has its former
        // effect.
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_handler_);
    }

  private:
    rlimit saved_;
    sighandler_t previous_handler_;
};

// A file that may take no byte: an unbuffered stream fails at the write, a
// buffered one when it is flushed, and the close says so.
TEST_F(ChangesFile, FailedWritesAreReported) {
    std::string error;
    FILE* unbuffered = create_changes_file(path_, &reader_, &error);
    ASSERT_NE(nullptr, unbuffered) << error;
    // Has to come before the first write, as setvbuf may only be used on a stream without prior
    // operations.
    setvbuf(unbuffered, nullptr, _IONBF, 0);
    // Results are collected under the limit and checked after it is lifted, because the limit
    // covers the whole process, including test output sent to a regular file.
    bool results[4];
    {
        const FileSizeLimit none(0);
        results[0] = write_changes_header(unbuffered, "/W/", "stamp");
        results[1] = write_new_entry(unbuffered, "/W/a", 1, 2, 3);
        results[2] = write_changed_entry(unbuffered, "/W/a", check_bit(CHECK_SIZE), {});
        results[3] = write_deleted_entry(unbuffered, "/W/a");
    }
    std::fclose(unbuffered);
    for (bool taken : results) {
        EXPECT_FALSE(taken);
    }

    FILE* buffered = create_changes_file(path_, &reader_, &error);
    ASSERT_NE(nullptr, buffered) << error;
    bool closed = true;
    {
        const FileSizeLimit none(0);
        // The result is not checked: these few bytes fit in the buffer, so the failure is expected
        // from the close, which must therefore run while the limit still holds.
        write_example(buffered);
        closed = close_changes_file(buffered, &error);
    }
    EXPECT_FALSE(closed);
    EXPECT_NE(std::string::npos, error.find("File too large")) << error;

    FILE* overflowing = create_changes_file(path_, &reader_, &error);
    ASSERT_NE(nullptr, overflowing) << error;
    bool all_taken = true;
    {
        const FileSizeLimit small(1000);
        // Each entry takes 41 bytes once its four spaces are escaped, so the 25th crosses the
        // limit of 1000. The buffer delays the failure, and 10000 entries are far more than it
        // holds.
        for (int i = 0; i < 10000 && all_taken; ++i) {
            all_taken = write_deleted_entry(overflowing, "/W/a file of some length");
        }
        closed = close_changes_file(overflowing, &error);
    }
    EXPECT_FALSE(all_taken) << "once the buffer is flushed the failure shows at the next write";
    EXPECT_FALSE(closed);
    // The write that crosses the limit is taken up to it, and only the following one fails.
    EXPECT_EQ(1000, std::filesystem::file_size(path_));
}

// Where others may write into the folder, they can rename a file of their own
// over the changes file after it is made. What is read back and removed is
// still the file the comparison wrote; theirs is left alone.
TEST_F(ChangesFile, AFileRenamedOverItIsNeitherReadNorRemoved) {
    std::string error;
    FILE* stream = create_changes_file(path_, &reader_, &error);
    ASSERT_NE(nullptr, stream) << error;
    ASSERT_TRUE(write_example(stream));
    ASSERT_TRUE(close_changes_file(stream, &error)) << error;
    // Well formed on purpose: a reader that opened the path again would succeed and return the
    // wrong entry.
    const std::string forged = "/WORK/\r\nstamp\r\n/etc/forged\r\nn\r\n1 2 3\r\n";
    const std::string theirs = dir + "theirs";
    write_file(theirs, forged);
    ASSERT_EQ(0, rename(theirs.c_str(), path_.c_str()));

    // The second round shows that a read starts at the beginning of the file and does not depend
    // on what an earlier one consumed.
    for (int round = 0; round < 2; ++round) {
        ChangesFileContents contents;
        ASSERT_TRUE(read_changes_file(reader_, &contents, &error)) << error;
        EXPECT_EQ(parse_changes_file(EXAMPLE), contents) << "read " << round + 1;
    }
    // The comparison's own file has lost its name through the rename, so this succeeds with
    // nothing to unlink.
    ASSERT_TRUE(remove_changes_file(path_, reader_, &error)) << error;
    reader_ = -1;
    EXPECT_EQ(forged, read_file(path_));
}

// The reader takes the file a block at a time, whatever the lengths of its
// lines, and gives what a read of the whole text gives.
TEST_F(ChangesFile, ReadThroughTheDescriptorAsTheWholeText) {
    std::string text = "/W/\r\nstamp\r\n";
    // About 249,000 bytes of short lines of varying length, so that 64 KiB block ends can fall
    // inside lines and entries.
    for (int i = 0; i < 20000; ++i)
        text += "/W/" + std::to_string(i) + "\r\nu\r\n";
    // This path line alone is longer than three blocks, so it has to be put together from several
    // reads. The final "/W/cut" has no line end, which leaves 20001 entries and sets incomplete.
    text += "/W/" + std::string(200000, 'x') + "\r\nn\r\n1 2 3\r\n/W/cut";
    write_file(path_, text);
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    ChangesFileContents contents;
    std::string error;
    ASSERT_TRUE(read_changes_file(fd, &contents, &error)) << error;
    close(fd);
    EXPECT_EQ(parse_changes_file(text), contents);
    EXPECT_EQ(20001u, contents.entries.size());
    EXPECT_TRUE(contents.incomplete);
}

} // namespace
