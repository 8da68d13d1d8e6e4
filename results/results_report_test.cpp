/*
 * Renders the results report from plain values and checks its bytes, with no window and no file on
 * disk. An Example holds the list lines and the changes text; inputs_of joins it to a
 * ChangesFileReader, and rendered gathers the pieces the sink is given into one string. The tests
 * start from example_inputs, alter what they are about, and look at the whole text, at single
 * lines or at the details block. A reader is used up by one rendering, so each rendering needs a
 * new one.
 */
#include "results/results_list.h"
#include "results/results_report.h"
#include "tests/program_test.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Turns the LF of a text into the report's CR LF.
std::string crlf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += "\r\n";
        else
            out += c;
    }
    return out;
}

// A changed entry's values go in pairs, recorded then current: date, time, size. A date packs the
// year since 1980, month and day: 8293 is 16 * 512 + 3 * 32 + 5, or 05/03/96. A time packs hours,
// minutes and pairs of seconds: 28707 is 14 * 2048 + 1 * 32 + 3, or 14:01'06".
const char EXAMPLE_CHANGES[] = "C:\\WORK\\\n"
                               "Monday 04/03/1996  10:00'00\"\n"
                               "C:\\WORK\\A.TXT\n"
                               "n\n"
                               "8293 28707 512\n"
                               "C:\\WORK\\B.TXT\n"
                               "tds\n"
                               "8292 8293 18922 28758 1200 1350\n"
                               "C:\\WORK\\C.TXT\n"
                               "u\n";

// The expected text up to the banner, which has a test of its own. Each backslash of a path is
// doubled here because display_path escapes it. The two stamps line up in column 34: the words
// before them take 33 and 32 places, so one and two blanks follow.
const char EXAMPLE_REPORT[] =
    "===================================================================\n"
    "RESULTS of CHECK for CHANGES in  C:\\\\WORK\\\\ :\n"
    "===================================================================\n"
    "\n"
    "New: C:\\\\WORK\\\\A.TXT\n"
    "Date/Time/Size: C:\\\\WORK\\\\B.TXT\n"
    "Deleted: C:\\\\WORK\\\\C.TXT\n"
    "\n"
    "Results In Detail:\n"
    "\n"
    "C:\\\\WORK\\\\A.TXT\n"
    "File is new\n"
    "05/03/96 14:01'06\" 512 bytes\n"
    "\n"
    "C:\\\\WORK\\\\B.TXT\n"
    "Date has changed --> from 04/03/96 to 05/03/96\n"
    "Time has changed --> from 09:15'20\" to 14:02'44\"\n"
    "Size has changed --> from 1200 to 1350 bytes\n"
    "\n"
    "C:\\\\WORK\\\\C.TXT\n"
    "File has been removed\n"
    "\n"
    "===================================================================\n"
    "The file 1STORAGE.USE was created Monday 04/03/1996  10:00'00\"\n"
    "Compare to 1STORAGE.USE was done  Tuesday 05/03/1996  14:30'12\"\n"
    "You have been comparing           Date Time Size \n"
    "and checked for:                  New & Deleted files\n"
    "in C:\\\\WORK\\\\ and below\n"
    "===================================================================\n"
    "\n";

// The report's inputs with the list's lines and the changes file's text as
// plain values.
struct Example : ReportInputs {
    // These are shown text already, with their backslashes doubled; the renderer copies them as
    // they are.
    std::vector<std::string> list_lines;
    std::string changes_text;
};

// The renderer's inputs, taking the example's lines and its changes file
// through changes.
ReportInputs inputs_of(const Example& example, ChangesFileReader* changes) {
    // Copies only the ReportInputs part of the example. The callback set below refers to the
    // example itself, so the example must outlive the inputs returned.
    ReportInputs in = example;
    in.list_line = [&example](size_t i, std::string* line) {
        // This false is what ends the renderer's loop over the list.
        if (i >= example.list_lines.size())
            return false;
        *line = example.list_lines[i];
        return true;
    };
    in.changes = changes;
    return in;
}

// The whole report of the example's inputs, as the sink is given it.
std::string rendered(const Example& example) {
    // Made anew for each call, so that one example can be rendered several times, as the tests
    // that compare two reports do.
    ChangesFileReader changes(example.changes_text);
    const ReportInputs in = inputs_of(example, &changes);
    std::string report;
    EXPECT_TRUE(render_results_report(in, [&report](std::string_view piece) {
        report += piece;
        return true;
    }));
    return report;
}

// The inputs of the worked example: the list as the dialog built it, new,
// deleted, time, date and size checked, the data file recorded with its
// subdirectories, and the press on Tuesday 5 March 1996 at 14:30:12.
Example example_inputs() {
    Example in;
    in.list_lines = {"New: C:\\\\WORK\\\\A.TXT", "Date/Time/Size: C:\\\\WORK\\\\B.TXT",
                     "Deleted: C:\\\\WORK\\\\C.TXT"};
    in.changes_text = EXAMPLE_CHANGES;
    // Only the name after the last slash appears in the report.
    in.data_file = "/data/1STORAGE.USE";
    for (const CheckIndex check : {CHECK_NEW, CHECK_DELETED, CHECK_TIME, CHECK_DATE, CHECK_SIZE})
        in.checks[check] = true;
    in.recursion = true;
    // std::tm counts years from 1900, months from 0 and weekdays from Sunday as 0, so 96, 2 and 2
    // stand for 1996, March and Tuesday.
    in.now.tm_year = 96;
    in.now.tm_mon = 2;
    in.now.tm_mday = 5;
    in.now.tm_wday = 2;
    in.now.tm_hour = 14;
    in.now.tm_min = 30;
    in.now.tm_sec = 12;
    return in;
}

// The line of a report that begins with head.
std::string line_starting(const std::string& report, const std::string& head) {
    // Searching backwards from position 0 can match only at the start of the line, which makes
    // this a test for a prefix.
    for (const std::string& line : crlf_lines(report))
        if (line.rfind(head, 0) == 0)
            return line;
    // A text that tells what was sought makes the failed comparison readable.
    return "(no line begins with " + head + ")";
}

TEST(ResultsReport, WorkedExampleByteForByte) {
    const std::string report = rendered(example_inputs());
    const std::string expected = crlf(EXAMPLE_REPORT);
    // The lengths are compared first, so that a report that ends too early fails here and not in
    // the long comparison.
    ASSERT_GE(report.size(), expected.size());
    EXPECT_EQ(report.substr(0, expected.size()), expected);
    // Every line ends with CR LF but the last, and no LF stands alone.
    EXPECT_NE(report.substr(report.size() - 2), "\r\n");
    for (size_t i = 0; i < report.size(); ++i) {
        if (report[i] == '\n') {
            ASSERT_EQ(report[i - 1], '\r') << "at byte " << i;
        }
    }
}

std::string blanks(size_t n) {
    return std::string(n, ' ');
}
std::string run(size_t n, char c) {
    return std::string(n, c);
}

// A long list and a long changes file go to the sink in pieces of about
// 64 KiB, so that the report is never held whole; put together they are the
// report. A sink that refuses a piece stops the report there.
TEST(ResultsReport, GoesToTheSinkInBoundedPieces) {
    Example in = example_inputs();
    in.changes_text = "/w/\nMonday 04/03/1996  10:00'00\"\n";
    // Each round adds about 19 bytes to the list and 35 to the details, some 5 MB in all, or
    // roughly 80 pieces of 64 KiB. That leaves room above the bound of 50 below.
    for (int i = 0; i < 100000; ++i) {
        in.list_lines.push_back("Deleted: /w/" + std::to_string(i));
        in.changes_text += "/w/" + std::to_string(i) + "\nu\n";
    }
    ChangesFileReader changes(in.changes_text);
    ReportInputs inputs = inputs_of(in, &changes);
    std::string whole;
    size_t pieces = 0;
    size_t largest = 0;
    ASSERT_TRUE(render_results_report(inputs, [&](std::string_view piece) {
        whole += piece;
        ++pieces;
        largest = std::max(largest, piece.size());
        return true;
    }));
    // The last list line, the heading and the first entry must follow one another without a gap,
    // so nothing is lost or repeated between the two loops.
    EXPECT_NE(whole.find("\r\nDeleted: /w/99999\r\n\r\nResults In Detail:\r\n\r\n/w/0\r\n"),
              std::string::npos);
    EXPECT_NE(whole.find("\r\n/w/99999\r\nFile has been removed\r\n\r\n===="), std::string::npos);
    // The last line end stands directly before the telephone line, which has none of its own.
    EXPECT_EQ(whole.rfind("Inquiries by telephone"), whole.rfind("\r\n") + 2);
    EXPECT_GT(pieces, 50u);
    // The size is looked at after a whole line or entry has been added, so a piece may pass 64 KiB
    // by that one addition. The last piece is what remained plus the closing block and the banner.
    EXPECT_LE(largest, 64u * 1024 + 256);

    // The first rendering read the other reader to its end. The list needs no such reset, because
    // its lines are asked for by index from 0.
    ChangesFileReader again(in.changes_text);
    inputs.changes = &again;
    size_t offered = 0;
    EXPECT_FALSE(render_results_report(inputs, [&offered](std::string_view) {
        ++offered;
        return false;
    }));
    // The sink is not called again after a refusal, not even for the closing block.
    EXPECT_EQ(offered, 1u);
}

TEST(ResultsReport, BannerAndClosingParagraph) {
    const std::string report = rendered(example_inputs());
    const std::vector<std::string> lines = crlf_lines(report);
    const std::vector<std::string> head = crlf_lines(crlf(EXAMPLE_REPORT));
    // The expected text ends with a line end, so the last string split from it is empty and stands
    // where the banner begins.
    const size_t first = head.size() - 1; // the banner's first row
    ASSERT_GE(lines.size(), first + 15 + 10);

    // The left edge from the outside in, two bytes for each of the four shades; F is its mirror
    // image.
    const std::string E = "\xDB\xDB\xB2\xB2\xB1\xB1\xB0\xB0";
    const std::string F = "\xB0\xB0\xB1\xB1\xB2\xB2\xDB\xDB";
    // From row to row the indent shrinks by one and the inner run by two, while each edge gains
    // two places. The whole row thus grows from 40 to 42, 44 and 46 places and keeps its centre.
    const std::string row1 = blanks(11) + run(40, '\xDB');
    const std::string row2 = blanks(10) + "\xDB\xDB" + run(38, '\xB2') + "\xDB\xDB";
    const std::string row3 = blanks(9) + "\xDB\xDB\xB2\xB2" + run(36, '\xB1') + "\xB2\xB2\xDB\xDB";
    const std::string row4 =
        blanks(8) + "\xDB\xDB\xB2\xB2\xB1\xB1" + run(34, '\xB0') + "\xB1\xB1\xB2\xB2\xDB\xDB";
    const std::string row5 = blanks(7) + E + blanks(32) + F;
    // The rows from top to bottom, the lower four repeating the upper four in reverse. An empty
    // string marks a row whose wording is left open and whose shape alone is checked.
    const std::vector<std::string> fixed = {
        row1,
        row2,
        row3,
        row4,
        row5,
        blanks(6) + E + blanks(4) + "The Korvalin is invented by" + blanks(3) + F,
        "", // credit line
        "", // credit line
        blanks(5) + E + blanks(4) + "T h a n k s  f o r  u s i n g" + blanks(3) + F,
        blanks(6) + E + blanks(5) + "t h e  K o r v a l i n  !" + blanks(4) + F,
        row5,
        row4,
        row3,
        row2,
        row1,
    };
    for (size_t row = 0; row < fixed.size(); ++row) {
        const std::string& got = lines[first + row];
        if (!fixed[row].empty()) {
            EXPECT_EQ(got, fixed[row]) << "banner row " << row + 1;
            continue;
        }
        // A credit line: centred in its field, an odd spare blank to the left.
        const size_t indent = row == 6 ? 5 : 4;
        // Indent and width change together: one place less on the left goes with two more in the
        // field, so both rows share the centre of the others.
        const size_t width = row == 6 ? 36 : 38;
        ASSERT_EQ(got.size(), indent + 8 + width + 8) << "banner row " << row + 1;
        EXPECT_EQ(got.substr(0, indent + 8), blanks(indent) + E);
        EXPECT_EQ(got.substr(indent + 8 + width), F);
        const std::string field = got.substr(indent + 8, width);
        const size_t before = field.find_first_not_of(' ');
        // The blanks after the text. A line of 31 characters in 36 places has 3 blanks before it
        // and its last letter at index 33, so 36 - 1 - 33 gives 2 after it.
        const size_t after = width - 1 - field.find_last_not_of(' ');
        ASSERT_NE(before, std::string::npos) << "banner row " << row + 1;
        EXPECT_TRUE(before == after || before == after + 1) << field;
    }

    // The banner's last row carries no line end. The paragraph's first LF ends that row and its
    // second makes the empty line expected here.
    const size_t closing = first + fixed.size();
    EXPECT_EQ(lines[closing], "");
    EXPECT_EQ(lines[closing + 1], "And if ever you win a lottery or inherit a zillion,");
    EXPECT_EQ(lines[closing + 2], "mail your check to:");
    EXPECT_EQ(lines[closing + 3], "");
    // The four mailing lines need only be there; their wording is not fixed by this test.
    for (size_t i = closing + 4; i < closing + 8; ++i)
        EXPECT_NE(lines[i], "") << "mailing line " << i - closing - 3;
    EXPECT_EQ(lines[closing + 8], "");
    EXPECT_NE(lines[closing + 9], ""); // the bank deposit
    // Eleven lines: an empty one, two of text, an empty one, four for the mail, an empty one, the
    // bank and the telephone.
    ASSERT_EQ(lines.size(), closing + 11);
    EXPECT_NE(lines[closing + 10], ""); // telephone inquiries, without a line end
}

TEST(ResultsReport, StampsShareTheirColumnForNamesOfAnyLength) {
    struct Case {
        std::string name;
        std::string created; // what follows "was created" up to the stamp
        std::string done;    // what follows "was done" up to the stamp
    };
    // The words around the name take 21 places in the first line and 20 in the second, and the
    // stamp's column is 34. A name of 13 characters therefore fills the first line exactly and
    // leaves one blank in the second; from 14 on neither has a blank.
    const Case cases[] = {
        {"1STORAGE.USE", " ", "  "},     // 12 characters
        {"12STORAGE.USE", "", " "},      // 13
        {"123STORAGE.USE", "", ""},      // 14
        {"1234STORAGE.USE", "", ""},     // 15: no room left, the stamp follows at once
        {"DATA", blanks(9), blanks(10)}, // short
        {"", blanks(13), blanks(14)},    // a path that ends with its folder
    };
    for (const Case& c : cases) {
        Example in = example_inputs();
        // With an empty name the path ends in a slash, and the part after it is empty too.
        in.data_file = "/some/folder/" + c.name;
        const std::string report = rendered(in);
        EXPECT_EQ(line_starting(report, "The file "), "The file " + c.name + " was created" +
                                                          c.created +
                                                          "Monday 04/03/1996  10:00'00\"")
            << c.name;
        EXPECT_EQ(line_starting(report, "Compare to "),
                  "Compare to " + c.name + " was done" + c.done + "Tuesday 05/03/1996  14:30'12\"")
            << c.name;
    }
}

TEST(ResultsReport, WordsOfTheChecks) {
    struct Case {
        bool new_files, deleted_files, time, date, size, crc;
        std::string attributes;
        std::string kinds;
    };
    // Each attribute word brings a blank after it, which stays at the line's end, while "Nothing"
    // has none. The ampersand appears only when both new and deleted files are checked.
    const Case cases[] = {
        {true, true, true, true, true, true, "Date Time Size CRC ", "New & Deleted files"},
        {true, false, false, false, false, false, "Nothing", "New files"},
        {false, true, false, false, false, true, "CRC ", "Deleted files"},
        {false, false, true, false, false, false, "Time ", "nothing else"},
        {false, false, false, true, true, false, "Date Size ", "nothing else"},
    };
    for (const Case& c : cases) {
        Example in = example_inputs();
        // Filled by position, so the order here has to be that of the CheckIndex values. The
        // report's own order is another: date comes before time there.
        const bool checks[CHECK_COUNT] = {c.new_files, c.deleted_files, c.time,
                                          c.date,      c.size,          c.crc};
        std::copy(std::begin(checks), std::end(checks), in.checks);
        const std::string report = rendered(in);
        EXPECT_EQ(line_starting(report, "You have been comparing"),
                  "You have been comparing           " + c.attributes);
        EXPECT_EQ(line_starting(report, "and checked for:"),
                  "and checked for:                  " + c.kinds);
    }
}

TEST(ResultsReport, RecursionFlagEndsTheClosingBlock) {
    Example in = example_inputs();
    in.recursion = false;
    EXPECT_EQ(line_starting(rendered(in), "in "), "in C:\\\\WORK\\\\ only");
}

TEST(ResultsReport, DosDatesAndTimes) {
    // Packs a date as DOS does: the day in the low 5 bits, the month in the next 4 and the years
    // since 1980 above them.
    const auto date = [](int year, int month, int day) {
        return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
    };
    // The last field counts pairs of seconds, so 29 is shown as 58.
    const auto time = [](int hours, int minutes, int two_seconds) {
        return static_cast<uint16_t>((hours << 11) | (minutes << 5) | two_seconds);
    };
    EXPECT_EQ(format_dos_date(date(1996, 3, 5)), "05/03/96");
    EXPECT_EQ(format_dos_date(date(1999, 12, 31)), "31/12/99");
    // The year field is 20 here, and (20 + 80) % 100 gives 00; without the remainder the year
    // would take three digits.
    EXPECT_EQ(format_dos_date(date(2000, 1, 1)), "01/01/00");
    EXPECT_EQ(format_dos_date(date(2001, 7, 9)), "09/07/01");
    EXPECT_EQ(format_dos_date(date(1980, 1, 1)), "01/01/80");
    EXPECT_EQ(format_dos_date(0xFFFF), "31/15/07"); // 2107, every field at its top
    EXPECT_EQ(format_dos_time(time(14, 1, 3)), "14:01'06\"");
    EXPECT_EQ(format_dos_time(time(9, 15, 29)), "09:15'58\"");
    EXPECT_EQ(format_dos_time(0), "00:00'00\"");
    // Fields are printed as they stand, with no check of their range: 31 hours, 63 minutes and 31
    // pairs of seconds.
    EXPECT_EQ(format_dos_time(0xFFFF), "31:63'62\"");
}

// The detail lines of the report's only entry, between the heading and the
// rule that follows them.
std::vector<std::string> details_of(const std::string& changes) {
    Example in = example_inputs();
    in.changes_text = changes;
    const std::vector<std::string> lines = crlf_lines(rendered(in));
    size_t i = 0;
    // Stops at the end if the heading is missing, and the result is then empty.
    while (i < lines.size() && lines[i] != "Results In Detail:")
        ++i;
    std::vector<std::string> details;
    // Steps over the heading and the empty line below it. An empty line yields a null character at
    // index 0, not '=', so the one that closes an entry is kept in the result.
    for (i += 2; i < lines.size() && lines[i][0] != '='; ++i)
        details.push_back(lines[i]);
    return details;
}

TEST(ResultsReport, DetailLinesFollowTheOrderCDTS) {
    // Ends with the entry's path, so that the key letters and the numbers appended to it complete
    // one entry.
    const std::string header = "/w/\nMonday 04/03/1996  10:00'00\"\n/w/B\n";
    // The six values are the same in each case; the letters alone decide which lines are written.
    const std::string numbers = "\n8292 8293 18922 28758 1200 1350\n";
    const std::string crc = "CRC has changed";
    const std::string date = "Date has changed --> from 04/03/96 to 05/03/96";
    const std::string time = "Time has changed --> from 09:15'20\" to 14:02'44\"";
    const std::string size = "Size has changed --> from 1200 to 1350 bytes";
    struct Case {
        std::string keys;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"ts", {time, size}},
        {"td", {date, time}},
        {"s", {size}},
        {"c", {crc}},
        {"ctds", {crc, date, time, size}},
        {"sdtc", {crc, date, time, size}}, // the letters' order in the file does not count
    };
    for (const Case& c : cases) {
        std::vector<std::string> expected = {"/w/B"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        expected.push_back("");
        EXPECT_EQ(details_of(header + c.keys + numbers), expected) << c.keys;
    }
}

TEST(ResultsReport, ReplacedListLineLeavesTheDetailsAlone) {
    Example in = example_inputs();
    const std::string before = rendered(in);
    // What the dialog puts in the place of a deleted file's line: the same path behind a prefix
    // without a colon.
    in.list_lines[0] = "Deleted C:\\\\WORK\\\\A.TXT";
    const std::string after = rendered(in);
    const std::vector<std::string> lines = crlf_lines(after);
    EXPECT_EQ(lines[4], "Deleted C:\\\\WORK\\\\A.TXT");
    EXPECT_EQ(lines[5], "Date/Time/Size: C:\\\\WORK\\\\B.TXT");
    const std::string details = "Results In Detail:";
    // The details come from the changes file and not from the list, so they must stay the same to
    // the last byte, closing block and banner included.
    EXPECT_EQ(after.substr(after.find(details)), before.substr(before.find(details)));
}

TEST(ResultsReport, PathsAreShownDecodedEachOnItsLine) {
    // A tab, a newline, a blank, a backslash, a byte that is no UTF-8 and a
    // C1 control.
    const std::string changes = "/w\\040x/\n"
                                "Monday 04/03/1996  10:00'00\"\n"
                                "/w\\040x/a\\011b\\012c\\134d\\377\xc2\x85\n"
                                "u\n";
    Example in = example_inputs();
    in.changes_text = changes;
    // Built with format_list_line, as list lines are shown text. If the renderer escaped them
    // again, this line would differ from the path in the details.
    in.list_lines = {format_list_line(parse_changes_file(changes).entries[0].path, "u")};
    // The literal is split because \x would otherwise take the d and the a of "data" as further
    // hex digits.
    in.data_file = "/data/my\n\xc2\x9b"
                   "data";
    const std::vector<std::string> lines = crlf_lines(rendered(in));
    EXPECT_EQ(lines[1], "RESULTS of CHECK for CHANGES in  /w x/ :");
    // The blank and the lone byte 0xFF are shown as they are, the backslash is doubled, and the
    // tab, the newline and both bytes of the C1 control become octal escapes.
    EXPECT_EQ(lines[4], "Deleted: /w x/a\\011b\\012c\\\\d\xFF\\302\\205");
    EXPECT_EQ(lines[8], "/w x/a\\011b\\012c\\\\d\xFF\\302\\205");
    EXPECT_EQ(lines[9], "File has been removed");
    // The escaped name has 18 characters, which takes the words past column 34, so the stamp
    // follows without a blank.
    EXPECT_EQ(line_starting(rendered(in), "The file "),
              "The file my\\012\\302\\233data was createdMonday 04/03/1996  10:00'00\"");
}

TEST(ResultsReport, ChangesFileCutShortGivesAWholeReportOfWhatIsThere) {
    const std::string text = EXAMPLE_CHANGES;
    // Cuts at every byte, from an empty text, which has no header to read, up to the whole one.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        Example in = example_inputs();
        in.changes_text = text.substr(0, cut);
        const std::string report = rendered(in);
        const std::vector<std::string> lines = crlf_lines(report);
        // The closing block and the banner are always there, and the entries
        // read before the cut are described whole.
        EXPECT_EQ(lines.back().rfind("Inquiries", 0), 0u) << "cut at " << cut;
        // What was checked for comes from the inputs, so a damaged changes file cannot alter it.
        EXPECT_NE(line_starting(report, "and checked for:").find("New & Deleted files"),
                  std::string::npos);
        // The first entry counts as whole only once the line end of its values is there, which is
        // where the path of the second begins.
        const bool a_complete = cut >= text.find("C:\\WORK\\B.TXT");
        EXPECT_EQ(report.find("File is new\r\n05/03/96 14:01'06\" 512 bytes\r\n\r\n") !=
                      std::string::npos,
                  a_complete)
            << "cut at " << cut;
        const bool told =
            report.find("(The changes file is incomplete: not all that the comparison found is "
                        "described here.)\r\n\r\n") != std::string::npos;
        // changes_incomplete stays false in the example, so the note can come only from the
        // reader, which must judge each cut as parse_changes_file does.
        EXPECT_EQ(told, parse_changes_file(in.changes_text).incomplete) << "cut at " << cut;
    }
}

} // namespace
