/*
 * Checks the data file's format from both sides: lines that are written are compared with exact
 * text, and hand-made, damaged or random bytes are read back. The fixture supplies a scratch
 * directory, into which its read helper puts the bytes under test. Damage in the header makes the
 * read fail, while damage among the entries still gives ok and shows in the entries themselves.
 * EntryReader is also driven directly on text in memory, for what DataFileContents does not carry:
 * where an entry ends and whether it begins a line.
 */
#include "platform/platform.h"
#include "record/data_file.h"
#include "record/file_checksum.h"
#include "tests/drive_harness.h"
#include "tests/path_checksum.h"
#include "tests/scratch.h"
#include "text/path_escape.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <utility>

namespace {

using drive::utc;

namespace fs = std::filesystem;

const std::string HEADER_CRC = "ORVIK_TELMAR\r\nMonday 05/12/1994  09:07'03\"\r\n1 1\r\n/w/\r\n";
// The first number of the third line is crc_recorded and the second is recursion, so this header
// makes the reader expect three numbers after each path instead of four.
const std::string HEADER_NO_CRC = "ORVIK_TELMAR\r\nMonday 05/12/1994  09:07'03\"\r\n0 1\r\n/w/\r\n";

// Broken down in UTC, so the weekday and the hour do not depend on the time zone of the machine.
std::tm utc_tm(int64_t seconds) {
    const time_t t = seconds;
    std::tm tm;
    gmtime_r(&t, &tm);
    return tm;
}

std::string random_bytes(size_t size, unsigned seed) {
    // The standard fixes the sequence of mt19937 for a given seed, so a failing run can be
    // repeated with the same bytes.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& c : bytes) {
        // The low eight bits of each number are kept, so any byte value can occur, NUL and line
        // ends among them.
        c = static_cast<char>(random());
    }
    return bytes;
}

class DataFile : public drive::ScratchTest {
  protected:
    DataFileContents read(const std::string& bytes, DataFileRead expected = DataFileRead::ok) {
        DataFileContents got;
        // EXPECT and not ASSERT: ASSERT cannot stand in a function that returns a value, and the
        // caller gets the contents even after a mismatch.
        EXPECT_EQ(read_data_file(write("data", bytes).c_str(), &got), expected);
        return got;
    }
};

void set_mtime(const std::string& path, int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    // A failure here ends only this function; the calling test goes on.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The recording walk in small: a directory's files in listing order, and where a
// subdirectory is listed, its whole tree.
void record_tree(const std::string& dir, std::vector<FileEntry>* entries) {
    // Each level of the recursion has its own block, so the search of the outer directory goes on
    // where it stood once the subtree is done.
    ffblk block;
    for (int found = findfirst((dir + "*.*").c_str(), &block, 0x17); found == 0;
         found = findnext(&block)) {
        const std::string path = dir + block.ff_name;
        if (block.ff_attrib & FA_DIREC) {
            record_tree(path + "/", entries);
        } else {
            entries->push_back(
                {path, file_crc32(path.c_str()), block.ff_ftime, block.ff_fdate, block.ff_fsize});
        }
    }
}

// Takes the order from readdir itself, which is that of the file system and not sorted. A name
// that is missing counts as standing after every name that is there.
bool listed_before(const std::string& dir, const std::string& first, const std::string& second) {
    DIR* stream = opendir(dir.c_str());
    std::vector<std::string> names;
    while (const dirent* entry = readdir(stream)) {
        names.push_back(entry->d_name);
    }
    closedir(stream);
    return std::find(names.begin(), names.end(), first) <
           std::find(names.begin(), names.end(), second);
}

TEST_F(DataFile, WorkedExampleByteForByte) {
    const std::string root = dir + "WORK/";
    fs::create_directories(root + "SUB");
    // Both files get even seconds, since a DOS time counts in steps of two seconds and would lose
    // an odd one.
    set_mtime(write("WORK/ABC.TXT", "abc"), utc(1994, 12, 5, 9, 6, 8));
    set_mtime(write("WORK/SUB/EMPTY.DAT", ""), utc(1994, 11, 28, 17, 45, 30));

    DataFileHeader header;
    header.stamp = format_stamp(utc_tm(utc(1994, 12, 5, 9, 7, 3)));
    header.crc_recorded = 1;
    header.recursion = 1;
    header.startdir = root;
    std::vector<FileEntry> entries;
    findroot(root.c_str());
    record_tree(root, &entries);
    findroot(nullptr);
    // The data file is created after the walk, and beside WORK rather than inside it, so it cannot
    // turn up among its own entries.
    const std::string data = dir + "1storage.use";
    FILE* stream = fopen(data.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(write_header(stream, header));
    for (const FileEntry& entry : entries) {
        EXPECT_TRUE(write_entry(stream, entry, true));
    }
    ASSERT_EQ(fclose(stream), 0);

    // The scratch directory's own path may hold bytes that are written as escapes, so the expected
    // text goes through the same escaping.
    const std::string escaped = escape_path(root);
    // The time is hours * 2048 + minutes * 32 + seconds / 2, so 09:06:08 gives 18432 + 192 + 4 =
    // 18628. The date is (year - 1980) * 512 + month * 32 + day, so 5 December 1994 gives 7168 +
    // 384 + 5 = 7557.
    std::string abc = escaped + "ABC.TXT 891568578 18628 7557 3\r\n";
    // An empty file has the CRC 0. 17:45:30 gives 34816 + 1440 + 15 = 36271, and 28 November 1994
    // gives 7168 + 352 + 28 = 7548.
    std::string empty = escaped + "SUB/EMPTY.DAT 0 36271 7548 0\r\n";
    // The example lists ABC.TXT first; the walk takes whatever order the directory has.
    if (!listed_before(root, "ABC.TXT", "SUB")) {
        // Swapping two lines is enough, for WORK holds one file and one subdirectory with a single
        // file in it.
        std::swap(abc, empty);
    }
    EXPECT_EQ(drive::read_file(data), "ORVIK_TELMAR\r\n"
                                      "Monday 05/12/1994  09:07'03\"\r\n"
                                      "1 1\r\n" +
                                          escaped + "\r\n" + abc + empty);
}

TEST_F(DataFile, StampHasEnglishWeekdaysAndFixedWidths) {
    // The first six cases run from Sunday to Friday and the last supplies Saturday, so each
    // weekday name is met once. Its date, 2 March 2024, also shows that the day stands before the
    // month, and its single digits that the parts are padded with zeros.
    const std::pair<int64_t, const char*> cases[] = {
        {utc(1994, 12, 4, 0, 0, 0), "Sunday 04/12/1994  00:00'00\""},
        {utc(1994, 12, 5, 9, 7, 3), "Monday 05/12/1994  09:07'03\""},
        {utc(1994, 12, 6, 23, 59, 59), "Tuesday 06/12/1994  23:59'59\""},
        {utc(1994, 12, 7, 12, 0, 0), "Wednesday 07/12/1994  12:00'00\""},
        {utc(1994, 12, 8, 12, 0, 0), "Thursday 08/12/1994  12:00'00\""},
        {utc(1994, 12, 9, 12, 0, 0), "Friday 09/12/1994  12:00'00\""},
        {utc(2024, 3, 2, 1, 2, 3), "Saturday 02/03/2024  01:02'03\""},
    };
    for (const auto& [seconds, expected] : cases) {
        EXPECT_EQ(format_stamp(utc_tm(seconds)), expected);
    }
}

TEST_F(DataFile, EntryLines) {
    struct Case {
        FileEntry entry;
        bool with_crc;
        const char* line;
    };
    // The numbers after each path are crc, time, date and size, in the order of the line. Without
    // the crc its number is left out altogether: in the last case the 1 is gone. There the space,
    // the backslash and the tab become a backslash with three octal digits, 040, 134 and 011, so
    // that white space in a name cannot be taken for the end of the path.
    const Case cases[] = {
        {{"/w/ABC.TXT", 891568578, 18628, 7557, 3}, true, "/w/ABC.TXT 891568578 18628 7557 3\r\n"},
        {{"/w/ABC.TXT", 891568578, 18628, 7557, 3}, false, "/w/ABC.TXT 18628 7557 3\r\n"},
        // Unsigned crc, 64-bit size, the largest DOS values.
        {{"/w/big", 4294967295u, 65535, 65535, 5000000000},
         true,
         "/w/big 4294967295 65535 65535 5000000000\r\n"},
        {{"/w/z", 0, 0, 0, 0}, true, "/w/z 0 0 0 0\r\n"},
        {{"/w/a b\\c\td", 1, 2, 3, 4}, false, "/w/a\\040b\\134c\\011d 2 3 4\r\n"},
    };
    for (const Case& c : cases) {
        std::string line;
        // The line is added to the end of the string, hence a new string for each case.
        append_entry_line(line, c.entry, c.with_crc);
        EXPECT_EQ(line, c.line);
    }
}

TEST_F(DataFile, HeaderLines) {
    DataFileHeader header;
    header.stamp = "Monday 05/12/1994  09:07'03\"";
    header.crc_recorded = 0;
    header.recursion = 0;
    header.startdir = "/my dir/";
    // The spaces of the stamp stand as they are, while the one in the start directory becomes
    // \040.
    EXPECT_EQ(format_header(header),
              "ORVIK_TELMAR\r\nMonday 05/12/1994  09:07'03\"\r\n0 0\r\n/my\\040dir/\r\n");
}

TEST_F(DataFile, RoundTripOfAwkwardNames) {
    // No files of these names are made, so even 300 bytes or a line feed may stand here. The name
    // that already looks like an escape has its backslash written as \134, giving \134040, and
    // must come back as it was and not as a space.
    const std::vector<std::string> names = {
        "plain",
        "with space",
        "tab\there",
        "new\nline",
        "cr\rlf\n",
        "back\\slash",
        "\\040 not escape",
        "\xff\xfe\x80 not utf-8",
        "caf\xc3\xa9",
        std::string(300, 'x'),
        "-5",
        "\x01\x1f\x7f control",
    };
    for (bool with_crc : {true, false}) {
        DataFileHeader header;
        header.stamp = "Friday 09/12/1994  12:00'00\"";
        header.crc_recorded = with_crc ? 1 : 0;
        header.recursion = 1;
        // The start directory holds spaces and a backslash too, so every entry's path needs
        // escapes, even that of the plain name.
        header.startdir = "/t/ start dir\\/";
        std::vector<FileEntry> entries;
        // Above 2147483647, so the values need all 32 bits. They run from 4000000000 to
        // 4000000011, one for each name, so that entries mixed up with one another would show.
        uint32_t crc = 4000000000u;
        for (const std::string& name : names) {
            // Reading a file without crc gives 0 for it, so 0 is put in here and the comparison
            // below holds for both formats. The size, 1099511627776, needs more than 32 bits.
            entries.push_back(
                {header.startdir + name, with_crc ? crc++ : 0, 49021, 65439, int64_t{1} << 40});
        }
        const std::string path = dir + "round";
        FILE* stream = fopen(path.c_str(), "wb");
        ASSERT_TRUE(write_header(stream, header));
        for (const FileEntry& entry : entries) {
            ASSERT_TRUE(write_entry(stream, entry, with_crc));
        }
        ASSERT_EQ(fclose(stream), 0);

        DataFileContents got;
        ASSERT_EQ(read_data_file(path.c_str(), &got), DataFileRead::ok);
        EXPECT_EQ(got.header.stamp, header.stamp);
        EXPECT_EQ(got.header.crc_recorded, header.crc_recorded);
        EXPECT_EQ(got.header.recursion, header.recursion);
        EXPECT_EQ(got.header.startdir, header.startdir);
        // ASSERT, since the loop below indexes both vectors by the same count.
        ASSERT_EQ(got.entries.size(), entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(got.entries[i].path, entries[i].path);
            EXPECT_EQ(got.entries[i].crc, entries[i].crc);
            EXPECT_EQ(got.entries[i].time, entries[i].time);
            EXPECT_EQ(got.entries[i].date, entries[i].date);
            EXPECT_EQ(got.entries[i].size, entries[i].size);
        }

        // Every entry stands on a line of its own, which the deleted files' pass needs.
        const std::string text = drive::read_file(path).substr(format_header(header).size());
        // The header's text has been cut off, for this reader knows entries only and would take
        // the marker for a path.
        EntryReader reader(text, with_crc);
        EntryFields fields;
        for (const FileEntry& entry : entries) {
            ASSERT_TRUE(reader.next_entry(&fields));
            EXPECT_TRUE(fields.begins_line) << entry.path;
            // The reader hands out the path as it is written, escapes included, whereas
            // read_data_file has already undone them in its entries.
            EXPECT_EQ(unescape_path(fields.path), entry.path);
        }
        EXPECT_FALSE(reader.next_entry(&fields));
    }
}

TEST_F(DataFile, BareLineFeedsReadLikeCrLf) {
    const std::string crlf = HEADER_CRC + "/w/a 1 2 3 4\r\n/w/b 5 6 7 8\r\n";
    std::string lf;
    for (char c : crlf) {
        if (c != '\r') {
            lf.push_back(c);
        }
    }
    const DataFileContents a = read(crlf);
    const DataFileContents b = read(lf);
    // Compared with the text itself and not only with the other read, so a carriage return left on
    // both stamps would not pass.
    EXPECT_EQ(b.header.stamp, "Monday 05/12/1994  09:07'03\"");
    EXPECT_EQ(a.header.stamp, b.header.stamp);
    EXPECT_EQ(b.header.startdir, "/w/");
    ASSERT_EQ(b.entries.size(), 2u);
    EXPECT_EQ(b.entries[1].path, "/w/b");
    EXPECT_EQ(b.entries[1].size, 8);
    EXPECT_EQ(a.entries.size(), b.entries.size());
}

TEST_F(DataFile, HeaderReadStopsAtTheFirstEntryLine) {
    // The empty body puts the end of the file right after the header, where there is no next line
    // to stop at.
    for (const std::string& body : {std::string("/w/a 1 2 3 4\r\n"), std::string()}) {
        FILE* stream = fopen(write("data", HEADER_CRC + body).c_str(), "rb");
        DataFileHeader header;
        ASSERT_EQ(read_data_file_header(stream, &header), DataFileRead::ok);
        // The position must be exact, or whoever reads on from this stream would lose the first
        // bytes of an entry.
        EXPECT_EQ(ftell(stream), static_cast<long>(HEADER_CRC.size()));
        fclose(stream);
    }
}

TEST_F(DataFile, HeaderResults) {
    struct Case {
        const char* name;
        std::string bytes;
        DataFileRead expected;
    };
    // The marker decides first: bytes that do not begin with it, in this very case, are not a data
    // file, and once it has matched, a header cut short or malformed is damaged. The two numbers
    // may be parted by tabs and line ends, and an empty stamp is accepted. The case with a NUL
    // gives its length, 30, as the literal would otherwise end at the NUL. Those bytes stop after
    // the last slash, but a missing final line end is accepted elsewhere in the table, so it is
    // the NUL that does the damage.
    const Case cases[] = {
        {"empty", "", DataFileRead::not_data_file},
        {"short marker", "ORVIK_TELM", DataFileRead::not_data_file},
        {"marker in other case", "orvik_telmar\r\ns\r\n1 1\r\n/w/\r\n",
         DataFileRead::not_data_file},
        {"binary", random_bytes(4096, 3), DataFileRead::not_data_file},
        {"marker only", "ORVIK_TELMAR", DataFileRead::damaged},
        {"marker line only", "ORVIK_TELMAR\r\n", DataFileRead::damaged},
        {"stamp without line end", "ORVIK_TELMAR\r\nMonday", DataFileRead::damaged},
        {"no numbers", "ORVIK_TELMAR\r\nstamp\r\n", DataFileRead::damaged},
        {"one number", "ORVIK_TELMAR\r\nstamp\r\n1\r\n", DataFileRead::damaged},
        {"letter for a number", "ORVIK_TELMAR\r\nstamp\r\nx 1\r\n/w/\r\n", DataFileRead::damaged},
        {"number out of range", "ORVIK_TELMAR\r\nstamp\r\n99999999999 1\r\n/w/\r\n",
         DataFileRead::damaged},
        {"no startdir", "ORVIK_TELMAR\r\nstamp\r\n1 1\r\n", DataFileRead::damaged},
        // A field is as long as the file makes it.
        {"long startdir", "ORVIK_TELMAR\r\nstamp\r\n1 1\r\n" + std::string(1 << 20, 'd'),
         DataFileRead::ok},
        {"huge stamp", "ORVIK_TELMAR\r\n" + std::string(1 << 20, 's') + "\r\n1 1\r\n/w/\r\n",
         DataFileRead::damaged},
        {"NUL in startdir", std::string("ORVIK_TELMAR\r\nstamp\r\n1 1\r\n/w\0/\r\n", 30),
         DataFileRead::damaged},
        {"binary after the marker", "ORVIK_TELMAR" + random_bytes(65536, 4), DataFileRead::damaged},
        {"empty stamp", "ORVIK_TELMAR\r\n\r\n1 1\r\n/w/\r\n", DataFileRead::ok},
        {"numbers across lines", "ORVIK_TELMAR\nstamp\n1\t\n 0\n/w/", DataFileRead::ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The helper holds the expectation; the contents it returns are not needed here.
        read(c.bytes, c.expected);
    }
}

// Whatever else stands at the path is refused at once: a FIFO with nobody at
// its other end is not waited on.
TEST_F(DataFile, TheWholeFileReaderTakesOnlyARegularFile) {
    const std::string fifo = dir + "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, dir, dir + "missing"}) {
        SCOPED_TRACE(path);
        DataFileContents contents;
        // Set beforehand to show that a refused read leaves the caller's contents alone, without
        // even clearing them.
        contents.header.stamp = "unchanged";
        EXPECT_EQ(read_data_file(path.c_str(), &contents), DataFileRead::cannot_open);
        EXPECT_EQ(contents.header.stamp, "unchanged");
    }
}

TEST(StartDirectory, OnlyAPlainAbsoluteDirectoryIsTaken) {
    // None of these directories is created. Runs of slashes shrink to one and a closing slash is
    // added, so //w///x// becomes /w/x/. A component that is exactly . or .. is refused and not
    // resolved, while names that merely begin with dots, such as ..y and ..., pass. A path without
    // a leading slash is refused, the empty one too.
    const struct {
        const char* written;
        const char* taken; // nullptr: refused
    } cases[] = {
        {"/", "/"},
        {"/w/", "/w/"},
        {"/w", "/w/"},
        {"//w///x//", "/w/x/"},
        {"///", "/"},
        {"/w/.hidden/x./..y/...", "/w/.hidden/x./..y/.../"},
        {"/w/../outside/", nullptr},
        {"/w/..", nullptr},
        {"/w/./x/", nullptr},
        {"/.", nullptr},
        {"/..", nullptr},
        {"outside/", nullptr},
        {"./w/", nullptr},
        {"../w/", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        std::string dir = "unchanged";
        EXPECT_EQ(plain_start_directory(c.written, &dir), c.taken != nullptr);
        // A refusal leaves the string as it was, so a caller must go by the result and not by the
        // string.
        EXPECT_EQ(dir, c.taken ? c.taken : "unchanged");
    }
}

// Each entry as "path crc time date size", the path shown.
std::vector<std::string> described(const std::vector<FileEntry>& entries) {
    std::vector<std::string> out;
    for (const FileEntry& e : entries) {
        out.push_back(display_path(e.path) + " " + std::to_string(e.crc) + " " +
                      std::to_string(e.time) + " " + std::to_string(e.date) + " " +
                      std::to_string(e.size));
    }
    return out;
}

// A damaged line is read field by field, as the comparison reads it: no
// entry is dropped, and surplus fields begin entries of their own.
TEST_F(DataFile, EntryResults) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> entries;
    };
    // A missing number reads as 0 and the reader stays where it is: in "1 2x 3 4" the crc is 1 and
    // the time 2, then x is no number, so date and size are 0 and x becomes the next entry's path.
    // A number too large for 64 bits is held at the limit, and then cut to the field's width:
    // 65536 leaves 0 in 16 bits, -1 leaves 4294967295 in 32, and the row of sevens leaves 65535.
    // An entry that the end of the text cuts short is left out.
    const Case cases[] = {
        {"good", HEADER_CRC + "/w/a 1 2 3 4\r\n/w/b 5 6 7 8\r\n", {"/w/a 1 2 3 4", "/w/b 5 6 7 8"}},
        {"a field too few",
         HEADER_CRC + "/w/a 1 2 3\r\n/w/b 5 6 7 8\r\n",
         {"/w/a 1 2 3 0", "/w/b 5 6 7 8"}},
        {"a field too many",
         HEADER_CRC + "/w/a 1 2 3 4 9\r\n/w/b 5 6 7 8\r\n",
         {"/w/a 1 2 3 4", "9 0 0 0 0", "/w/b 5 6 7 8"}},
        {"path only", HEADER_CRC + "/w/a\r\n/w/b 5 6 7 8\r\n", {"/w/a 0 0 0 0", "/w/b 5 6 7 8"}},
        // The fifth fields become paths; the last, with nothing after it, is cut short.
        {"crc lines in a file without crc",
         HEADER_NO_CRC + "/w/a 1 2 3 4\r\n/w/b 5 6 7 8\r\n",
         {"/w/a 0 1 2 3", "4 0 0 0 0", "/w/b 0 5 6 7"}},
        {"numbers out of range",
         HEADER_CRC + "/w/a 4294967296 2 3 4\r\n/w/b 1 65536 3 4\r\n/w/c 1 2 65536 4\r\n"
                      "/w/d 1 2 3 9223372036854775808\r\n"
                      "/w/e 4294967295 65535 65535 9223372036854775807\r\n",
         {"/w/a 0 2 3 4", "/w/b 1 0 3 4", "/w/c 1 2 0 4", "/w/d 1 2 3 9223372036854775807",
          "/w/e 4294967295 65535 65535 9223372036854775807"}},
        {"signs",
         HEADER_CRC + "/w/a -1 2 3 4\r\n/w/b 1 +2 3 4\r\n/w/c 1 2 3 -4\r\n",
         {"/w/a 4294967295 2 3 4", "/w/b 1 2 3 4", "/w/c 1 2 3 -4"}},
        {"junk after digits",
         HEADER_CRC + "/w/a 1 2x 3 4\r\n/w/b 1 2 3 4\r\n",
         {"/w/a 1 2 0 0", "x 3 4 0 0", "/w/b 1 2 3 4"}},
        {"long path",
         HEADER_CRC + std::string(1 << 20, 'p') + " 1 2 3 4\r\n/w/b 1 2 3 4\r\n",
         {std::string(1 << 20, 'p') + " 1 2 3 4", "/w/b 1 2 3 4"}},
        {"huge number",
         HEADER_CRC + "/w/a 1 " + std::string(1 << 20, '7') + " 3 4\r\n/w/b 1 2 3 4\r\n",
         {"/w/a 1 65535 3 4", "/w/b 1 2 3 4"}},
        {"truncated last line", HEADER_CRC + "/w/a 1 2 3 4\r\n/w/b 1 2", {"/w/a 1 2 3 4"}},
        {"blank lines and tabs", HEADER_CRC + "\r\n\r\n/w/a\t1  2\t3 4\r\n\r\n", {"/w/a 1 2 3 4"}},
        {"NUL in a path",
         HEADER_CRC + std::string("/w/a\0b 1 2 3 4\r\n", 16) + "/w/c 1 2 3 4\r\n",
         {std::string("/w/a\0b 1 2 3 4", 14), "/w/c 1 2 3 4"}},
        {"no final line end",
         HEADER_CRC + "/w/a 1 2 3 4\n/w/b 1 2 3 4",
         {"/w/a 1 2 3 4", "/w/b 1 2 3 4"}},
        {"no entries", HEADER_CRC, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lists are compared whole, so an entry dropped, added or out of order fails as surely
        // as a wrong number.
        EXPECT_EQ(described(read(c.bytes).entries), c.entries);
    }
}

TEST_F(DataFile, BinaryEntriesAreReadWithoutFault) {
    // The read is still expected to give ok, because damage among the entries does not make the
    // file damaged.
    const DataFileContents got = read(HEADER_CRC + random_bytes(1 << 18, 5));
    // Without this an empty list would pass the loop below unseen.
    EXPECT_GT(got.entries.size(), 0u);
    for (const FileEntry& entry : got.entries) {
        EXPECT_FALSE(entry.path.empty());
    }
}

// The deleted files' pass looks at the entries that begin a line.
TEST_F(DataFile, EntriesTellWhetherTheyBeginALine) {
    const std::string long_path(1 << 20, 'p');
    const std::string text = "/w/a 1 2 3 4\r\n/w/b\r\n\r\n  /w/c 1 2 3 4 5 6\r\n" + long_path +
                             " 1 2 3 4\r\n" + std::string("/w/\0x 1 2 3 4\r\n", 15) + "/w/d 1";
    // /w/c takes 1 to 4 as its numbers, so the 5 is left over and becomes the path of an entry in
    // the middle of the line, with 6 as its crc. Blank lines and leading spaces do not count: /w/c
    // still begins its line.
    const std::pair<std::string, bool> expected[] = {
        {"/w/a", true}, {"/w/b", true},    {"/w/c", true},
        {"5", false},   {long_path, true}, {std::string("/w/\0x", 5), true},
    };
    EntryReader reader(text, true);
    EntryFields fields;
    for (const auto& [path, begins_line] : expected) {
        ASSERT_TRUE(reader.next_entry(&fields));
        EXPECT_EQ(fields.path, path);
        EXPECT_EQ(fields.begins_line, begins_line) << path;
    }
    // "/w/d 1" is cut short by the end of the text.
    EXPECT_FALSE(reader.next_entry(&fields));
    // Asked again after the end, the reader must still find nothing.
    EXPECT_FALSE(reader.next_entry(&fields));
}

// An entry ends right after its last field; a text that begins with white
// space still begins a line.
TEST_F(DataFile, EntryEndsAfterItsLastField) {
    EntryReader reader("  /w/a 1 2 3\r\n/w/b 4 5", false);
    EntryFields fields;
    ASSERT_TRUE(reader.next_entry(&fields));
    EXPECT_TRUE(fields.begins_line);
    // Two spaces, four bytes of path and three pairs of a space and a digit make 12, the offset of
    // the carriage return; the line end is not part of the entry.
    EXPECT_EQ(fields.end, 12u);
    EXPECT_EQ(fields.size, 3);
    // Without crc an entry needs three numbers, and /w/b has only two before the text ends.
    EXPECT_FALSE(reader.next_entry(&fields));
}

} // namespace

// The comparison's index keeps only where each entry's path begins, and reads
// the entry again from there when a lookup finds it: that must give the very
// entry the reader gave in order, however the lines are damaged.
TEST_F(DataFile, AnEntryReadsAgainFromWhereItsPathBegins) {
    // The texts have surplus fields, a line that breaks off so that 3 begins an entry, numbers
    // that run into letters, and lone signs. In the third, /w/a\0401 stands for "/w/a 1": an
    // escape followed by a digit that belongs to the name.
    const std::string texts[] = {
        "/w/a 1 2 3 4\r\n/w/b 5 6 7 8 9\r\n/w/c 1 2\r\n3 4 /w/d\r\n",
        "/w/a 1 x 2 3 4\n/w/b 12abc 5 6 7\n/w/c - 1 2 3\n/w/d + 4 5 6 7\n/w/e 1 2 3 -\n",
        "  /w/a\\0401 2 3 4 5\r\n\r\n\t/w/b\\134 -9 99999999999999999999999 +7 8\r\n/w/c 1",
        random_bytes(1 << 16, 11),
    };
    for (const std::string& text : texts) {
        // The same text falls into other entries when no crc is expected, which gives further
        // starts to try, some of them in mid-line.
        for (const bool with_crc : {false, true}) {
            EntryReader reader(text, with_crc);
            size_t count = 0;
            for (EntryFields first; reader.next_entry(&first); ++count) {
                // The path is a view into text and not a copy, so its address gives the offset.
                // This holds only while the path is still undecoded and text is alive.
                const size_t start = static_cast<size_t>(first.path.data() - text.data());
                // The reader gets the whole text and an offset, not a piece of the text:
                // begins_line depends on the bytes before start, and end must stay counted from
                // the beginning of the text.
                EntryReader again(text, with_crc, start);
                EntryFields second;
                ASSERT_TRUE(again.next_entry(&second)) << "entry " << count;
                EXPECT_EQ(second.path, first.path);
                EXPECT_EQ(second.crc, first.crc);
                EXPECT_EQ(second.time, first.time);
                EXPECT_EQ(second.date, first.date);
                EXPECT_EQ(second.size, first.size);
                EXPECT_EQ(second.end, first.end);
                EXPECT_EQ(second.begins_line, first.begins_line);
                // Fetching the path alone must agree with reading the whole entry.
                EXPECT_EQ(path_field_at(text, start), first.path);
            }
            // Guards against a loop that hardly ran. The third text with crc gives just two
            // entries, as "/w/c 1" is cut short by the end.
            EXPECT_GE(count, 2u);
        }
    }
}
