/*
 * Checks the index of recorded entries in three ways: against a circular search over the same
 * bytes, against answers worked out by hand, and by its cost in probes, memory and build steps.
 * The comparing tests build both lookups from one file text and put the same questions to both,
 * and since a hit moves the position, the order of the questions is part of each test. The later
 * tests drive the program-wide index through open, first lookup and close on a real stream. The
 * hash key, RunState and the program-wide index belong to the whole process, so a test that sets
 * one of them can affect those that run after it.
 */
#include "common/globals.h"
#include "compare/recorded_index.h"
#include "tests/colliding_paths.h"
#include "tests/recorded_lookup_reference.h"
#include "text/path_escape.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string HEADER_CRC = "ORVIK_TELMAR\r\nMonday 05/12/1994  09:07'03\"\r\n1 1\r\n/WORK/\r\n";
const std::string HEADER_NO_CRC =
    "ORVIK_TELMAR\r\nMonday 05/12/1994  09:07'03\"\r\n0 1\r\n/WORK/\r\n";

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Where the comparison's header read leaves the stream: past line 4 and the
// white space after it.
size_t first_entry_offset(const std::string& file) {
    // The file needs at least four line ends. Without one, find gives npos, npos + 1 is 0, and the
    // count would begin again at the start of the file.
    size_t pos = 0;
    for (int line = 0; line < 4; ++line) {
        pos = file.find('\n', pos) + 1;
    }
    // Blank lines and indentation before the first entry belong to the header read: with "\r\n\r\n
    // /a" after the header the offset is that of "/a". With nothing but white space it is the
    // file's size.
    while (pos < file.size() && is_space(file[pos])) {
        ++pos;
    }
    return pos;
}

// The circular search over the file and the index, asked the same questions.
class SideBySide {
  public:
    // The stream reads file_'s own buffer, so file_ is declared before stream_ and thus
    // initialised first, and must not change while the stream is open.
    SideBySide(const std::string& file, int crc_recorded, bool fold_case)
        : file_(file), stream_(fmemopen(file_.data(), file_.size(), "r")) {
        const size_t first = first_entry_offset(file_);
        // The reference takes the stream as it stands, so the seek comes first. That is why
        // reference_ is an optional filled here and not in the initialiser list.
        fseek(stream_, static_cast<long>(first), SEEK_SET);
        reference_.emplace(stream_, crc_recorded, fold_case);
        std::string error;
        // The index gets a copy of the bytes from the first entry on, and first as their place in
        // the file, so that its positions are file offsets like the reference's.
        EXPECT_TRUE(index_.build(std::string_view(file_).substr(first), first, crc_recorded,
                                 fold_case, &error));
    }
    ~SideBySide() { fclose(stream_); }

    // Returns the index's result after checking that both agree on it, on
    // every out-parameter and on the position.
    int find(const std::string& path, Values* found = nullptr) {
        // Both sides start from the same default values. After a miss, or for a crc that is not
        // recorded, both must still hold them, so a value written by one side alone shows up as a
        // difference.
        Values expected;
        Values actual;
        const int want = reference_->find(path.c_str(), &expected.crc, &expected.time,
                                          &expected.date, &expected.size);
        const int got = index_.find(path, &actual.crc, &actual.time, &actual.date, &actual.size);
        EXPECT_EQ(want, got) << "path " << path;
        EXPECT_EQ(expected, actual) << "path " << path;
        // A wrong position would otherwise stay hidden until a later lookup of a repeated path
        // picked the wrong entry.
        EXPECT_EQ(static_cast<uint64_t>(reference_->position()), index_.position())
            << "path " << path;
        if (found != nullptr) {
            *found = actual;
        }
        return got;
    }

    RecordedIndex& index() { return index_; }

  private:
    std::string file_;
    FILE* stream_;
    std::optional<StreamingLookup> reference_;
    RecordedIndex index_;
};

// One file body with the lookups to make in it. No results are listed, because the circular search
// supplies them.
struct LookupCase {
    const char* name;
    std::string entries; // after the header
    int crc_recorded;
    // Asked in this order on one pair of lookups, each starting from the position the ones before
    // it left.
    std::vector<std::string> lookups;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const LookupCase& c, std::ostream* os) {
    *os << c.name;
}

class ReferenceCases : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ReferenceCases, IndexAgreesWithCircularSearchInBothCaseModes) {
    const LookupCase& c = GetParam();
    for (bool fold : {false, true}) {
        SCOPED_TRACE(fold ? "folding" : "exact");
        // A new pair for each mode, so that both start at the first entry. The same lookup may hit
        // when folding and miss when exact.
        SideBySide both((c.crc_recorded ? HEADER_CRC : HEADER_NO_CRC) + c.entries, c.crc_recorded,
                        fold);
        for (const std::string& path : c.lookups) {
            both.find(path);
        }
    }
}

// Every word of the two headers. A search that wrapped to the start of the file and not to the
// first entry would find them as paths.
const std::vector<std::string> HEADER_WORDS = {
    "ORVIK_TELMAR", "Monday", "05/12/1994", "09:07'03\"", "1", "0", "/WORK/"};

std::vector<std::string> with_header_words(std::vector<std::string> lookups) {
    lookups.insert(lookups.end(), HEADER_WORDS.begin(), HEADER_WORDS.end());
    return lookups;
}

// In Duplicates the first four lookups of /a give the entries with 1, 3 and 5 and then, past the
// end, 1 again. The names become part of the test names, so they may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Lookup, ReferenceCases,
    ::testing::Values(
        LookupCase{"InOrder",
                   "/W/A 1 2 3 4\r\n/W/B 5 6 7 8\r\n/W/C 9 10 11 12\r\n",
                   1,
                   {"/W/A", "/W/B", "/W/C", "/W/A", "/W/B", "/W/C"}},
        LookupCase{"NoCrc", "/W/A 2 3 4\r\n/W/B 6 7 8\r\n", 0, {"/W/A", "/W/B", "/W/B", "/W/A"}},
        LookupCase{"Duplicates",
                   "/a 1 1 1 1\n/b 2 2 2 2\n/a 3 3 3 3\n/c 4 4 4 4\n/a 5 5 5 5\n",
                   1,
                   {"/a", "/a", "/a", "/a", "/b", "/a", "/c", "/a", "/a", "/b", "/b", "/c", "/a"}},
        LookupCase{"CaseVariants",
                   "/W/ABC.TXT 1 1 1 1\n/W/abc.txt 2 2 2 2\n/W/\xC4.TXT 3 3 3 3\n"
                   "/W/Longer-Name-Past-Eight.Bytes 4 4 4 4\n",
                   1,
                   {"/W/abc.txt", "/W/Abc.Txt", "/W/ABC.TXT", "/W/\xE4.txt", "/W/\xC4.txt",
                    "/w/longer-name-past-eight.bytes", "/W/Longer-Name-Past-Eight.Bytes",
                    "/W/Longer-Name-Past-Eight.Bytez", "/W/abc.txt"}},
        LookupCase{"MissesKeepThePosition",
                   "/a 1 1 1 1\n/b 2 2 2 2\n/c 3 3 3 3\n",
                   1,
                   {"/b", "/nothing", "/c", "/also-nothing", "/a", "/", ""}},
        LookupCase{"HitBeforeTheStartWraps",
                   "/a 1 1 1 1\n/b 2 2 2 2\n/c 3 3 3 3\n/d 4 4 4 4\n",
                   1,
                   {"/c", "/a", "/d", "/b", "/b", "/a"}},
        LookupCase{"HitOnTheLastEntryThenWrap",
                   "/a 1 1 1 1\r\n/b 2 2 2 2\r\n",
                   1,
                   {"/b", "/a", "/b", "/b", "/x", "/a"}},
        LookupCase{"HeaderIsNeverAnEntry", "/a 1 1 1 1\n", 1,
                   with_header_words({"/a", "/a", "/b"})},
        LookupCase{"NoEntries", "", 1, with_header_words({"/a", "/a"})},
        LookupCase{"OnlyWhiteSpaceAfterTheHeader", "\r\n \t\r\n\n", 0, with_header_words({"/a"})},
        LookupCase{"BlankLinesAndLeadingSpace",
                   "\r\n\r\n   /a 1 1 1 1\r\n\r\n\t/b 2 2 2 2\r\n  \r\n",
                   1,
                   {"/b", "/a", "/nothing", "/b", "/a"}},
        LookupCase{"FieldCountsWrongAcrossLines",
                   "/a 1 2\n3 4 /b\n5 6 7 8 9 /c 1 2 3 4\n/d\n",
                   1,
                   {"/a", "/b", "9", "/c", "/d", "3", "4", "/a", "/c"}},
        LookupCase{
            "NonNumericFieldsBeginTheNextEntry",
            "/a 1 x 2 3 4\n/b 12abc 5 6 7\n/c - 1 2 3\n/d + 4 5 6 7\n/e 1 2 3 -\n/f 1 1 1 1\n",
            1,
            {"/a", "x", "/b", "abc", "/c", "1", "/d", "4", "/e", "-", "/f", "/a"}},
        LookupCase{"SignsAndNumbersOutOfRange",
                   "/a -1 65537 -2 -9223372036854775808\n"
                   "/b 4294967296 99999999999999999999999 +7 9223372036854775808\n"
                   "/c -99999999999999999999999 0 0 -9223372036854775809\n"
                   "/d 0004294967295 000065535 0 +0\n",
                   1,
                   {"/a", "/b", "/c", "/d"}},
        LookupCase{
            "EscapedPaths",
            "/W/two\\040words 1 1 1 1\n/W/back\\134slash 2 2 2 2\n/W/tab\\011 3 3 3 3\n"
            "/W/odd\\999 4 4 4 4\n",
            1,
            {"/W/two words", "/W/two\\040words", "/W/back\\slash", "/W/tab\t", "/W/odd\\999"}},
        LookupCase{"EscapedPathsRecordedTwice",
                   "/W/\\141 1 1 1 1\n/W/b\\040c 2 2 2 2\n/W/a 3 3 3 3\n/W/b\\040c 4 4 4 4\n"
                   "/W/\\101 5 5 5 5\n",
                   1,
                   {"/W/a", "/W/a", "/W/b c", "/W/A", "/W/b c", "/W/a", "/W/b c", "/W/b\\040c",
                    "/W/A", "/W/a"}},
        LookupCase{"LastEntryWithoutLineEnd",
                   "/a 1 1 1 1\n/b 2 2 2 2",
                   1,
                   {"/b", "/a", "/b", "/b", "/zz", "/a"}},
        LookupCase{"LastEntryCutShort", "/a 1 1 1 1\n/b 2 2 2", 1, {"/b", "/a", "/b", "/a"}},
        LookupCase{"LastPathAlone", "/a 1 1 1\n/b", 0, {"/b", "/a", "/b"}},
        LookupCase{"LastSignAlone", "/a 1 1 1 1\n/b 2 2 -", 1, {"/b", "/a", "-"}}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

// Known answers, so that the index and the reference cannot share a mistake.
TEST(RecordedIndex, ReadsMalformedEntriesFieldByField) {
    // Without crcs an entry is a path and three numbers: time, date, size. A field that is not a
    // number ends the entry, leaves the values still to be read at 0 and becomes the path of the
    // next one, so "/a 5 x" gives time 5 and then an entry "x".
    SideBySide both(HEADER_NO_CRC + "/a 5 x\n/b 12abc 7 8\n/c 1 2 3 4\n/d 9 9 9\n", 0, false);
    Values v;
    ASSERT_EQ(1, both.find("/a", &v));
    EXPECT_EQ(5, v.time);
    EXPECT_EQ(0, v.date);
    EXPECT_EQ(0, v.size);
    EXPECT_EQ(0xDEADBEEF, v.crc) << "crc is not written without recorded crcs";
    ASSERT_EQ(1, both.find("x", &v)) << "the failed field begins the next entry";
    EXPECT_EQ(0, v.time);
    // "12abc" is split: 12 is read as the time, and "abc" fails as the date and begins an entry of
    // its own.
    ASSERT_EQ(1, both.find("/b", &v));
    EXPECT_EQ(12, v.time);
    EXPECT_EQ(0, v.date);
    ASSERT_EQ(1, both.find("abc", &v));
    EXPECT_EQ(7, v.time);
    EXPECT_EQ(8, v.date);
    EXPECT_EQ(0, v.size) << "/c ends that entry";
    ASSERT_EQ(1, both.find("4", &v)) << "the surplus field of /c's line is a path";
    EXPECT_EQ(0, v.time) << "and /d is no number";
    ASSERT_EQ(1, both.find("/d", &v));
    EXPECT_EQ(9, v.size);
}

TEST(RecordedIndex, GivesEachLinesPathAndWhetherALookupFoundIt) {
    // /b's line has a field too many: "9" is an entry that begins no line.
    const std::string file = HEADER_NO_CRC + "/a 1 1 1\n/b 2 2 2 9\n/a 3 3 3\n  \n /c 4 4 4";
    for (bool fold : {false, true}) {
        RecordedIndex index;
        std::string error;
        ASSERT_TRUE(index.build(file.substr(first_entry_offset(file)), 0, 0, fold, &error));
        // Five entries on four lines: /a, /b, "9", the second /a and /c. The blank line adds none,
        // and /c still begins its line in spite of the space before it.
        ASSERT_EQ(index.entry_count(), 5u);
        Values v;
        // The second /a is the in-order hit after /b; the mark is the path's.
        ASSERT_EQ(1, index.find("/b", &v.crc, &v.time, &v.date, &v.size));
        ASSERT_EQ(1, index.find(fold ? "/A" : "/a", &v.crc, &v.time, &v.date, &v.size));
        // The values come from the second /a, entry 3, while the found mark is set on entry 0, the
        // path's first. That is how both lines of /a come out as found below.
        EXPECT_EQ(3, v.time);
        std::vector<std::pair<std::string, bool>> lines;
        for (size_t i = 0; i < index.entry_count(); ++i) {
            std::string_view path;
            bool found = false;
            // False for "9", so the list has four lines for five entries.
            if (index.line_path(i, &path, &found))
                lines.emplace_back(path, found);
        }
        EXPECT_EQ(lines, (std::vector<std::pair<std::string, bool>>{
                             {"/a", true}, {"/b", true}, {"/a", true}, {"/c", false}}));
    }
}

// Decoded, and with one mark for all the entries of a path however it was
// written.
TEST(RecordedIndex, GivesEscapedLinePathsDecodedAndMarkedOncePerPath) {
    // \141 is the octal code of "a", so the first and third lines record one path in two
    // spellings. \040 is a space.
    const std::string file =
        HEADER_NO_CRC + "/W/\\141 1 1 1\n/W/x\\040y 2 2 2\n/W/a 3 3 3\n/W/x\\040y 4 4 4\n";
    RecordedIndex index;
    std::string error;
    ASSERT_TRUE(index.build(file.substr(first_entry_offset(file)), 0, 0, false, &error));
    Values v;
    ASSERT_EQ(1, index.find("/W/a", &v.crc, &v.time, &v.date, &v.size));
    EXPECT_EQ(1, v.time);
    std::vector<std::pair<std::string, bool>> lines;
    for (size_t i = 0; i < index.entry_count(); ++i) {
        std::string_view path;
        bool found = false;
        ASSERT_TRUE(index.line_path(i, &path, &found));
        // The view may point into a buffer that the next line_path call overwrites, so the path is
        // copied into a string here.
        lines.emplace_back(path, found);
    }
    EXPECT_EQ(lines, (std::vector<std::pair<std::string, bool>>{
                         {"/W/a", true}, {"/W/x y", false}, {"/W/a", true}, {"/W/x y", false}}));
}

// The crc, time and date keep their low bits: 4294967297 is 2^32 + 1 and gives 1, 65537 gives 1,
// and -1 gives all ones. A number beyond 64 bits is first held at the nearest 64-bit limit, which
// the size shows as it is and the time as that limit's low 16 bits, 65535.
TEST(RecordedIndex, NarrowsNumbersOutOfRange) {
    SideBySide both(HEADER_CRC + "/a 4294967297 65537 -1 99999999999999999999\n"
                                 "/b -1 99999999999999999999 0 -99999999999999999999\n",
                    1, false);
    Values v;
    ASSERT_EQ(1, both.find("/a", &v));
    EXPECT_EQ(1u, v.crc);
    EXPECT_EQ(1, v.time);
    EXPECT_EQ(65535, v.date);
    EXPECT_EQ(std::numeric_limits<int64_t>::max(), v.size);
    ASSERT_EQ(1, both.find("/b", &v));
    EXPECT_EQ(0xFFFFFFFFu, v.crc);
    EXPECT_EQ(65535, v.time);
    EXPECT_EQ(std::numeric_limits<int64_t>::min(), v.size);
}

TEST(RecordedIndex, LastEntryWithoutLineEndIsFound) {
    SideBySide both(HEADER_CRC + "/a 1 1 1 1\r\n/b 2 3 4 5", 1, false);
    Values v;
    ASSERT_EQ(1, both.find("/b", &v));
    EXPECT_EQ((Values{2, 3, 4, 5}), v);
}

// The end of the file is not treated like a field that is no number: an entry whose four numbers
// are not all there is dropped, not filled up with zeros. The lone "-" has no digit and does not
// count as a number.
TEST(RecordedIndex, EntryCutShortByTheEndIsNoEntry) {
    for (const char* tail : {"/b 2 3 4", "/b 2 3 4 ", "/b 2 3 -", "/b"}) {
        SideBySide both(HEADER_CRC + "/a 1 1 1 1\n" + tail, 1, false);
        EXPECT_EQ(0, both.find("/b")) << tail;
        EXPECT_EQ(1u, both.index().entry_count()) << tail;
    }
}

TEST(RecordedIndex, FoldsOnlyAsciiLettersAndOnlyWhenAsked) {
    // Each of [ @ ` { is a neighbour of a letter range, and [ and {, like @ and `, lie 0x20 apart,
    // as a capital and its small letter do. So do the bytes C4 and E4. A fold that merely set that
    // bit would confuse them.
    const std::string file = HEADER_CRC + "/W/Read.Me 1 1 1 1\n/W/\xC4[@`{ 2 2 2 2\n";
    SideBySide exact(file, 1, false);
    EXPECT_EQ(0, exact.find("/w/read.me"));
    EXPECT_EQ(1, exact.find("/W/Read.Me"));
    SideBySide folding(file, 1, true);
    EXPECT_EQ(1, folding.find("/w/READ.me"));
    EXPECT_EQ(0, folding.find("/W/\xE4[@`{"));
    EXPECT_EQ(0, folding.find("/W/\xC4{`@["));
    EXPECT_EQ(1, folding.find("/w/\xC4[@`{"));
}

TEST(RecordedIndex, TokenHoldingZeroByteNeverMatchesAShorterPath) {
    // The length 24 is given because a string made from the literal alone would end at the zero
    // byte. The index is asked directly, since SideBySide hands the reference a C string, which
    // could not carry that path.
    const std::string file = HEADER_CRC + std::string("/a\0b 1 1 1 1\n/a 2 2 2 2\n", 24);
    RecordedIndex index;
    std::string error;
    ASSERT_TRUE(index.build(file.substr(first_entry_offset(file)), 0, 1, false, &error));
    Values v;
    // The search starts at "/a\0b", which must not pass for "/a": the lengths are compared as well
    // as the bytes.
    ASSERT_EQ(1, index.find("/a", &v.crc, &v.time, &v.date, &v.size));
    EXPECT_EQ(2u, v.crc);
    EXPECT_EQ(1, index.find(std::string_view("/a\0b", 4), &v.crc, &v.time, &v.date, &v.size));
    EXPECT_EQ(1u, v.crc);
}

// Builds entry text from pieces that a damaged or foreign file may hold.
std::string random_entries(std::mt19937& random, const std::vector<std::string>& paths) {
    // Values at and just past the limits of the 16, 32 and 64-bit fields, lone signs, and words
    // that are no number or only begin as one.
    static const std::vector<std::string> numbers = {"0",
                                                     "1",
                                                     "7",
                                                     "65535",
                                                     "65536",
                                                     "4294967295",
                                                     "4294967296",
                                                     "-1",
                                                     "+3",
                                                     "-",
                                                     "+",
                                                     "12abc",
                                                     "x",
                                                     "99999999999999999999999",
                                                     "-9223372036854775809",
                                                     "00012"};
    // Line ends are among the separators, so an entry can run over several lines. The plain space
    // is listed three times to make it the commonest.
    static const std::vector<std::string> spaces = {" ", " ", " ", "\t", "  ", "\r\n", "\n"};
    std::string text;
    const int lines = std::uniform_int_distribution<int>(0, 40)(random);
    for (int line = 0; line < lines; ++line) {
        if (random() % 12 == 0) {
            text += "\r\n";
            continue;
        }
        text += paths[random() % paths.size()];
        // One line in eight gets 0 to 6 fields. The usual four are right for a file with crcs and
        // one too many without them, where the surplus field begins an entry inside the line.
        const int fields = random() % 8 == 0 ? static_cast<int>(random() % 7) : 4;
        for (int f = 0; f < fields; ++f) {
            text += spaces[random() % spaces.size()];
            text += random() % 6 == 0 ? numbers[random() % numbers.size()]
                                      : std::to_string(random() % 70000);
        }
        text += random() % 5 == 0 ? "\n" : "\r\n";
    }
    // One text in three is cut at a random byte, which may fall inside a path, a number or a line
    // end. The test for an empty text keeps the modulo from dividing by zero.
    if (random() % 3 == 0 && !text.empty()) {
        text.resize(random() % text.size());
    }
    return text;
}

TEST(RecordedIndex, AgreesWithCircularSearchOnRandomFilesAndLookups) {
    // Pairs that differ only in letter case, one escaped path, and "x" and "12", which can also
    // turn up among the number fields. The bytes C3 A9 and C3 89 differ by 0x20 but are not ASCII
    // letters, so they stay distinct when folding.
    const std::vector<std::string> paths = {
        "/W/A",        "/W/a",
        "/W/B.TXT",    "/W/b.txt",
        "/W/SUB/C",    "/W/sub/c",
        "/W/d",        "/W/two\\040w",
        "/W/\xC3\xA9", "/W/\xC3\x89",
        "x",           "12",
        "/W/E9",       "/W/long/path/that/runs/past/eight/bytes/several/times"};
    std::vector<std::string> sought = {"/W/two w", "/W/unknown", "/w/a", "/W/SUB/c",
                                       "abc",      "-",          "0",    ""};
    // Lookups take decoded paths, while the list above holds them as the file spells them.
    for (const std::string& p : paths) {
        sought.push_back(unescape_path(p));
    }
    std::mt19937 random(20240601);
    for (int file = 0; file < 300; ++file) {
        // Four files in a row cover the four settings: file 0 has neither crcs nor folding, 1 crcs
        // only, 2 folding only, 3 both.
        const int crc_recorded = file % 2;
        const bool fold = file % 4 >= 2;
        const std::string text = random_entries(random, paths);
        SCOPED_TRACE("entries: " + text);
        SideBySide both((crc_recorded ? HEADER_CRC : HEADER_NO_CRC) + text, crc_recorded, fold);
        for (int lookup = 0; lookup < 60; ++lookup) {
            both.find(sought[random() % sought.size()]);
        }
        // One failing file is enough to go on; the rest would bury its trace.
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
}

TEST(RecordedIndex, ReadsAbsurdlyLongTokensAndGarbage) {
    const std::string long_path = "/W/" + std::string(5'000'000, 'p');
    const std::string long_number(1'000'000, '9');
    std::mt19937 random(7);
    std::string garbage;
    for (int i = 0; i < 200'000; ++i) {
        // Gives bytes 1 to 255. The zero byte is left out; it has a test of its own.
        garbage.push_back(static_cast<char>(1 + random() % 255));
    }
    const std::string file = HEADER_CRC + long_path + " " + long_number + " 1 2 3\r\n" + garbage +
                             "\r\n/W/after 4 5 6 7\r\n";
    SideBySide both(file, 1, false);
    Values v;
    ASSERT_EQ(1, both.find(long_path, &v));
    // The million nines are held at the 64-bit maximum, whose low 32 bits are all ones.
    EXPECT_EQ(0xFFFFFFFFu, v.crc);
    EXPECT_EQ(1, v.time);
    EXPECT_EQ(1, both.find("/W/after"));
    EXPECT_EQ(0, both.find("/W/nothing"));
    // /W/after is the last entry and the miss left the position behind it, so this hit is the wrap
    // to the first entry.
    EXPECT_EQ(1, both.find(long_path));
}

TEST(RecordedIndex, StaysWithinItsMemoryBudget) {
    std::string text;
    for (int i = 0; i < 100'000; ++i) {
        text += "/W/dir" + std::to_string(i % 100) + "/file" + std::to_string(i) +
                ".txt 123456789 18628 7557 3\r\n";
    }
    RecordedIndex index;
    std::string error;
    ASSERT_TRUE(index.build(text, 0, 1, false, &error));
    ASSERT_EQ(100'000u, index.entry_count());
    // By the index's own sizes this comes to about 18 bytes: 8 for the entry, and a table of
    // 262,144 slots of 4 bytes shared by 100,000 entries. The text is not counted. The limit
    // leaves room for changes but not for a copy of each path in an allocation of its own.
    EXPECT_LE(index.memory_bytes() / index.entry_count(), 100u);
}

// The published vectors of SipHash-2-4 (key 00..0f, messages 00, 01, ...),
// which share every step with the 1-3 that the index uses.
TEST(IndexHash, GivesSipHashsKnownAnswers) {
    IndexKey key{};
    std::string bytes;
    for (int i = 0; i < 16; ++i) {
        bytes += static_cast<char>(i);
    }
    // SipHash reads its key as little-endian words. On a little-endian processor this copy gives
    // k0 as 0x0706050403020100.
    std::memcpy(&key.k0, bytes.data(), 8);
    std::memcpy(&key.k1, bytes.data() + 8, 8);
    EXPECT_EQ(0x726fdb47dd0e0e31ull, siphash(key, "", 2, 4, false));
    EXPECT_EQ(0x74f839c593dc67fdull, siphash(key, bytes.substr(0, 1), 2, 4, false));
    // Fifteen bytes are one whole word and a rest of seven, so both the loop and the last, partly
    // filled word are checked. The two messages above have no whole word.
    EXPECT_EQ(0xa129ca6149be45e5ull, siphash(key, bytes.substr(0, 15), 2, 4, false));
    // The path has 19 bytes, two words and a rest of three, with capitals in both parts, so
    // folding has to work in the loop and in the rest.
    EXPECT_EQ(siphash(key, "/Work/Some File.TXT", 1, 3, true),
              siphash(key, "/wORK/some file.txt", 1, 3, true));
    EXPECT_NE(siphash(key, "/Work/Some File.TXT", 1, 3, false),
              siphash(key, "/wORK/some file.txt", 1, 3, false));
    EXPECT_NE(siphash(key, "/W/\xC3\x89", 1, 3, true), siphash(key, "/W/\xC3\xA9", 1, 3, true));
}

TEST(IndexHash, KeyIsDrawnOnceAndCanBeFixed) {
    const IndexKey drawn = index_key();
    EXPECT_FALSE(drawn.k0 == 0 && drawn.k1 == 0);
    EXPECT_EQ(drawn.k0, index_key().k0);
    // The key stays fixed for the tests that run later in this process. An index already built
    // keeps the key it was built with.
    fix_index_key({1, 2});
    EXPECT_EQ(1u, index_key().k0);
    EXPECT_EQ(2u, index_key().k1);
}

std::string entry_lines(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) {
        // Escaping keeps a path with white space in one field. Three numbers follow, so the text
        // has to be indexed with crc_recorded 0.
        text += escape_path(path) + " 1 2 3\r\n";
    }
    return text;
}

// Probes of building the index over paths and then looking each one up, and
// the most that one lookup took.
struct ProbeCount {
    uint64_t build = 0;
    uint64_t lookups = 0;
    uint64_t most = 0;
};

ProbeCount probes_of(const std::vector<std::string>& paths) {
    RecordedIndex index;
    std::string error;
    EXPECT_TRUE(index.build(entry_lines(paths), 0, 0, false, &error));
    EXPECT_EQ(paths.size(), index.entry_count());
    ProbeCount count;
    count.build = index.probes();
    Values v;
    // In reverse, so that no lookup is the in-order one that needs no hash.
    for (size_t i = paths.size(); i-- > 0;) {
        const uint64_t before = index.probes();
        EXPECT_EQ(1, index.find(paths[i], &v.crc, &v.time, &v.date, &v.size));
        count.most = std::max(count.most, index.probes() - before);
    }
    // The counter runs on from the build, so the build's share is taken off.
    count.lookups = index.probes() - count.build;
    return count;
}

// Paths solved against the unkeyed hash all share one slot there: a table
// under it takes a probe per path already in it, so 400,000 of them cost
// 8e10 probes. Under the keyed hash they cost what plain paths cost.
TEST(RecordedIndex, PathsMadeToCollideCostWhatPlainPathsCost) {
    constexpr size_t COUNT = 20'000;
    const std::vector<std::string> crafted = colliding::paths_in_one_unkeyed_slot(COUNT);
    const std::vector<std::string> plain = colliding::plain_paths(COUNT);
    // Makes sure the crafted paths do collide without a key; otherwise the comparison below would
    // prove nothing.
    const uint64_t one_slot = colliding::unkeyed_hash(crafted[0]);
    for (const std::string& path : crafted) {
        ASSERT_EQ(one_slot, colliding::unkeyed_hash(path));
    }
    // A repeated path takes no slot of its own, so repeats would make the table look less crowded
    // than COUNT suggests.
    ASSERT_EQ(COUNT, std::set<std::string>(crafted.begin(), crafted.end()).size());

    // A fixed key makes the probe counts the same on every run, so the limits below cannot fail by
    // chance. 20,000 paths in one slot would need 200,010,000 probes to build, against a limit of
    // 60,000.
    fix_index_key({0x0123456789abcdefull, 0xfedcba9876543210ull});
    const ProbeCount crafted_count = probes_of(crafted);
    const ProbeCount plain_count = probes_of(plain);
    EXPECT_LE(crafted_count.build, 2 * plain_count.build);
    EXPECT_LE(crafted_count.lookups, 2 * plain_count.lookups);
    // Half the table is empty: a run of taken slots stays short.
    EXPECT_LE(crafted_count.build, 3 * COUNT);
    EXPECT_LE(crafted_count.lookups, 3 * COUNT);
    EXPECT_LE(crafted_count.most, 40u);
}

bool stop_at_second_step() {
    // The count lives on between calls: the first step goes on, and every later one says stop.
    static int steps = 0;
    return ++steps < 2;
}

// A global, because BuildStep is a plain function pointer and can carry no state.
int steps_taken = 0;
bool count_step() {
    ++steps_taken;
    return true;
}

TEST(RecordedIndex, BuildStepsAsItGoesAndStopsWhenAStepSaysSo) {
    const std::string text = entry_lines(colliding::plain_paths(20'000));
    RecordedIndex index;
    // Given a text so that the stopped build can be seen to clear it: an empty reason is what
    // tells a stop from a failure.
    std::string error = "unchanged";
    // With 20,000 entries each of the two passes steps at entry numbers 4095, 8191, 12287 and
    // 16383, counted from 0.
    ASSERT_TRUE(index.build(text, 0, 0, false, &error, count_step));
    // Reading the entries and indexing them: a step every 4096 entries of each.
    EXPECT_EQ(8, steps_taken);
    // Stops in the reading pass. What the first build held is gone too, since a build clears the
    // index before it begins.
    EXPECT_FALSE(index.build(text, 0, 0, false, &error, stop_at_second_step));
    EXPECT_EQ("", error);
    EXPECT_EQ(0u, index.entry_count());
    Values v;
    // An empty index must answer before it looks at the table, which has no slots then.
    EXPECT_EQ(0, index.find("/plain/f00000001", &v.crc, &v.time, &v.date, &v.size));
}

// The program-wide index, built from the open stream after its header.
class ProgramIndex : public ::testing::Test {
  protected:
    void TearDown() override {
        // The index goes first, because until it is built it holds the stream that is closed
        // below. All this runs even when an assertion has ended the test early.
        close_recorded_index();
        RunState = RUN_IDLE;
        if (stream_ != nullptr) {
            fclose(stream_);
        }
    }
    FILE* open_with(const std::string& bytes) {
        stream_ = tmpfile();
        fwrite(bytes.data(), 1, bytes.size(), stream_);
        // The seek also makes the switch from writing to reading, which C requires on an update
        // stream. The fixture closes one stream, so a test calls this once.
        fseek(stream_, static_cast<long>(first_entry_offset(bytes)), SEEK_SET);
        return stream_;
    }
    FILE* stream_ = nullptr;
};

TEST_F(ProgramIndex, ReadsTheFileAtTheFirstLookupAndLeavesTheStreamWhereItStood) {
    const std::string file = HEADER_NO_CRC + "/W/A 1 2 3\r\n";
    FILE* stream = open_with(file);
    // Set before the first lookup, since the build stops when a step finds the run idle.
    RunState = RUN_COMPARING;
    open_recorded_index(stream, 0);
    // Nothing is read yet: an entry written now is indexed.
    const long at = ftell(stream);
    // Had opening the index read the file, /W/B would be missed below.
    fseek(stream, 0, SEEK_END);
    fputs("/W/B 4 5 6\r\n", stream);
    // The build begins wherever the stream stands, so it has to be put back at the first entry.
    fseek(stream, at, SEEK_SET);
    uint32_t crc = 9;
    uint16_t time = 0;
    uint16_t date = 0;
    int64_t size = 0;
    ASSERT_EQ(1, find_recorded("/W/B", &crc, &time, &date, &size));
    EXPECT_EQ(static_cast<long>(HEADER_NO_CRC.size()), ftell(stream));
    EXPECT_EQ(9u, crc);
    EXPECT_EQ(4, time);
    EXPECT_EQ(5, date);
    EXPECT_EQ(6, size);
    EXPECT_EQ(0, find_recorded("/W/C", &crc, &time, &date, &size));
    EXPECT_EQ(4, time) << "a miss writes nothing";
    EXPECT_EQ(1, find_recorded("/W/A", &crc, &time, &date, &size));
    EXPECT_EQ(2u, recorded_entry_count());
    close_recorded_index();
    // A closed index answers "not known", not 0, which would mean that the file is not recorded.
    EXPECT_EQ(LOOKUP_UNANSWERED, find_recorded("/W/A", &crc, &time, &date, &size));
}

// A cancel lands at the build's first step, after 4096 entries.
TEST_F(ProgramIndex, CancelledRunBuildsNothingAndTellsNoFailure) {
    // 5001 entries are enough for the build to reach a step.
    FILE* stream =
        open_with(HEADER_NO_CRC + "/W/A 1 2 3\r\n" + entry_lines(colliding::plain_paths(5000)));
    // An idle RunState is how the build recognises a cancel.
    RunState = RUN_IDLE;
    open_recorded_index(stream, 0);
    Values v;
    EXPECT_EQ(LOOKUP_UNANSWERED, find_recorded("/W/A", &v.crc, &v.time, &v.date, &v.size));
    // The cancel is remembered, so asking again does not start a second build.
    EXPECT_FALSE(ready_recorded_index());
    EXPECT_EQ("", recorded_index_failure());
    EXPECT_EQ(0u, recorded_entry_count());
}

TEST_F(ProgramIndex, StreamThatCannotBeReadIsReported) {
    // A directory opens as a stream on Linux, but reading it fails.
    stream_ = fopen("/", "r");
    ASSERT_NE(nullptr, stream_);
    RunState = RUN_COMPARING;
    open_recorded_index(stream_, 1);
    EXPECT_FALSE(ready_recorded_index());
    // Only the fixed words are looked for, as the system's error text after them can vary.
    EXPECT_NE(std::string::npos, recorded_index_failure().find("could not be read"))
        << recorded_index_failure();
    Values v;
    // The failure is remembered as well: this lookup is refused without another attempt to read.
    EXPECT_EQ(LOOKUP_UNANSWERED, find_recorded("/W/A", &v.crc, &v.time, &v.date, &v.size));
}

} // namespace
