// The command line of korvalin-cli and how its flags answer the window.
#include "app/cli.h"
#include "record/walk_gaps.h"
#include "text/display_path.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace {

// args starts at the command word, with no program name in front, so an empty list stands for a
// call without any arguments.
struct ParseCase {
    std::vector<std::string> args;
    // Null means that the current directory cannot be found. A relative name is then an error,
    // while an absolute one still parses.
    const char* cwd;
    const char* error; // "" when the arguments make a command
};

// Parses arguments that the test expects to be valid. EXPECT_TRUE does not stop the test, so after
// a failed parse the caller goes on with whatever the request holds, and the printed error
// explains the failures that follow. The default cwd is why relative names in these tests come out
// below /home/u/.
CliRequest parsed(const std::vector<std::string>& args, const char* cwd = "/home/u") {
    CliRequest request;
    std::string error;
    EXPECT_TRUE(parse_cli_arguments(args, cwd, &request, &error)) << error;
    return request;
}

// The result is worked out from the two strings alone, as none of these directories has to exist.
// From /home/u, "./a/../b//c/." drops the dots, lets ".." take back "a" and joins the double
// slash, which leaves /home/u/b/c/. More ".." than there are levels stops at "/". "..." is an
// ordinary name, and a cwd that already ends with a slash gets no second one.
TEST(CliStartDirectory, MadeAbsoluteByNameEndingWithASlash) {
    const struct {
        const char* cwd;
        const char* dir;
        const char* absolute;
    } cases[] = {
        {"/home/u", "tree", "/home/u/tree/"},
        {"/home/u", "tree/", "/home/u/tree/"},
        {"/home/u", ".", "/home/u/"},
        {"/home/u", "./a/../b//c/.", "/home/u/b/c/"},
        {"/home/u", "..", "/home/"},
        {"/home/u", "../../../..", "/"},
        {"/home/u", "/", "/"},
        {"/home/u", "//etc///x/..", "/etc/"},
        {"/", "a b", "/a b/"},
        {"/home/u/", "...", "/home/u/.../"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(absolute_start_directory(c.cwd, c.dir), c.absolute) << c.cwd << " " << c.dir;
}

TEST(CliArguments, RunTakesTheFlagsOfBothAndTheCommandAfterTheDashes) {
    // The first "--" ends the arguments of run itself. What follows belongs to the command word
    // for word, so "--crc" here is not taken as a check and the second "--" stays in command_line.
    CliRequest r = parsed({"run", "tree", "--", "apt-get", "install", "--crc", "--"});
    EXPECT_EQ(r.command, CliCommand::run);
    EXPECT_EQ(r.dir, "/home/u/tree/");
    EXPECT_EQ(r.command_line, (std::vector<std::string>{"apt-get", "install", "--crc", "--"}));
    EXPECT_FALSE(r.keep);
    EXPECT_FALSE(r.checks_given);
    for (const bool check : r.checks)
        EXPECT_TRUE(check);

    // Covers both ways of giving a value: --keep takes the next argument and --report=r carries
    // its own. Both names are relative and are resolved against the cwd, while the flags may stand
    // on either side of the directory.
    r = parsed(
        {"run", "--no-recursion", "--keep", "k.use", "/t", "--null", "--report=r", "--", "make"});
    EXPECT_TRUE(r.keep);
    EXPECT_EQ(r.data_file, "/home/u/k.use");
    EXPECT_EQ(r.report, "/home/u/r");
    EXPECT_FALSE(r.recursion);
    EXPECT_TRUE(r.null);
    EXPECT_EQ(r.command_line, std::vector<std::string>{"make"});

    // --crc alone records CRCs and adds them to the default checks; with
    // other checks it is one of them.
    r = parsed({"run", "--crc", "/t", "--", "make"});
    for (const bool check : r.checks)
        EXPECT_TRUE(check);
    // A second check turns the given ones into the whole selection: CRC and size are on, and new
    // files, on by default, are off.
    r = parsed({"run", "--crc", "--size", "/t", "--", "make"});
    EXPECT_TRUE(r.checks[CHECK_CRC]);
    EXPECT_TRUE(r.checks[CHECK_SIZE]);
    EXPECT_FALSE(r.checks[CHECK_NEW]);
}

TEST(CliArguments, RecordTakesItsFlagsAnywhere) {
    CliRequest r = parsed({"record", "tree", "data.use"});
    EXPECT_EQ(r.command, CliCommand::record);
    EXPECT_EQ(r.dir, "/home/u/tree/");
    EXPECT_EQ(r.data_file, "/home/u/data.use");
    // Unlike compare and run, record leaves the CRC check off until --crc asks for it.
    EXPECT_FALSE(r.checks[CHECK_CRC]);
    EXPECT_TRUE(r.recursion);
    EXPECT_FALSE(r.force);

    // The two names are told apart by their order alone: /t comes first and is the directory,
    // ../d.use comes second and is the data file, whatever flags stand between or after them.
    r = parsed({"record", "--crc", "/t", "--no-recursion", "../d.use", "--force"});
    EXPECT_EQ(r.dir, "/t/");
    // The data file is a file's name, taken as it is: no ".." is resolved.
    EXPECT_EQ(r.data_file, "/home/u/../d.use");
    EXPECT_TRUE(r.checks[CHECK_CRC]);
    EXPECT_FALSE(r.recursion);
    EXPECT_TRUE(r.force);

    // After "--" nothing is read as a flag, so names that begin with a dash can be given: "-tree"
    // is the directory and "--crc" the data file.
    r = parsed({"record", "--", "-tree", "--crc"});
    EXPECT_EQ(r.dir, "/home/u/-tree/");
    EXPECT_EQ(r.data_file, "/home/u/--crc");
}

TEST(CliArguments, CompareChecksDefaultToAllButGivenOnesAlone) {
    CliRequest r = parsed({"compare", "d.use"});
    EXPECT_EQ(r.command, CliCommand::compare);
    EXPECT_EQ(r.data_file, "/home/u/d.use");
    EXPECT_FALSE(r.checks_given);
    for (bool check : r.checks)
        EXPECT_TRUE(check);
    EXPECT_EQ(r.report, "");
    EXPECT_FALSE(r.null);

    r = parsed({"compare", "--size", "--new", "--report", "r.txt", "/d.use", "--null"});
    EXPECT_TRUE(r.checks_given);
    // The places follow the order of the checks: new, deleted, time, date, size, CRC. --new and
    // --size therefore set 0 and 4 and leave the others off.
    const bool expected[CHECK_COUNT] = {true, false, false, false, true, false};
    for (int i = 0; i < CHECK_COUNT; ++i)
        EXPECT_EQ(r.checks[i], expected[i]) << i;
    // The relative report name is put below the cwd, while the data file /d.use is absolute and
    // stays as given.
    EXPECT_EQ(r.report, "/home/u/r.txt");
    EXPECT_EQ(r.data_file, "/d.use");
    EXPECT_TRUE(r.null);

    // With compare, --crc alone narrows the checks to CRC. This differs from run, where --crc
    // alone keeps the default checks on as well.
    r = parsed({"compare", "--report=/r/x.txt", "--crc", "--force", "d"});
    EXPECT_EQ(r.report, "/r/x.txt");
    EXPECT_TRUE(r.force);
    EXPECT_TRUE(r.checks[CHECK_CRC]);
    EXPECT_FALSE(r.checks[CHECK_NEW]);
}

// Each check's flag asks for that check alone; record takes only the flag
// of what it records on request.
TEST(CliArguments, EachCheckFlagSetsItsCheckAlone) {
    // Written out by hand instead of read from CHECKS, so that a changed flag or a changed order
    // in that table fails here. The order matters because CHECKS, CheckFlags and the checks of a
    // request share one index.
    const char* const flags[CHECK_COUNT] = {"--new",  "--deleted", "--time",
                                            "--date", "--size",    "--crc"};
    for (int i = 0; i < CHECK_COUNT; ++i) {
        EXPECT_STREQ(CHECKS[i].cli_flag, flags[i]) << i;
        const CliRequest r = parsed({"compare", flags[i], "d"});
        EXPECT_TRUE(r.checks_given) << flags[i];
        for (int j = 0; j < CHECK_COUNT; ++j)
            EXPECT_EQ(r.checks[j], i == j) << flags[i] << " " << j;
        // A check added to the table must also be described in the help text.
        EXPECT_NE(cli_help_text().find(flags[i]), std::string::npos) << flags[i];

        CliRequest record;
        std::string error;
        // The same flag is tried with record, which accepts it only at the CRC index. For the
        // other five the parse must fail and the error must name the flag.
        const bool taken =
            parse_cli_arguments({"record", flags[i], "t", "d"}, "/h", &record, &error);
        EXPECT_EQ(taken, i == CHECK_CRC) << flags[i];
        if (taken) {
            // For record too, the accepted flag sets its own check and no other.
            for (int j = 0; j < CHECK_COUNT; ++j)
                EXPECT_EQ(record.checks[j], i == j) << flags[i] << " " << j;
        } else {
            EXPECT_EQ(error, std::string("record has no option ") + flags[i]);
        }
    }
}

TEST(CliArguments, HelpAndVersionWinOverAnythingElse) {
    EXPECT_EQ(parsed({"--help"}).command, CliCommand::help);
    EXPECT_EQ(parsed({"record", "-h"}).command, CliCommand::help);
    // An unknown option in front of --help does not turn the call into an error.
    EXPECT_EQ(parsed({"compare", "--bogus", "--help"}).command, CliCommand::help);
    EXPECT_EQ(parsed({"--version"}).command, CliCommand::version);
    // The whole text is compared, with its line end, so a new version number has to be entered
    // here too.
    EXPECT_EQ(cli_version_text(), "korvalin-cli 5.4\n");
    for (const char* flag : {"--crc", "--no-recursion", "--force", "--new", "--deleted", "--time",
                             "--date", "--size", "--report FILE", "--null"})
        EXPECT_NE(cli_help_text().find(flag), std::string::npos) << flag;
}

TEST(CliArguments, WhatMakesNoCommandIsNamed) {
    // Each row fails for one reason and gives the full message. The depth rows sit around the
    // range 0 to 100000: -1 lies below it and 100001 is the first number above it. Quoted bytes
    // come out as three octal digits, so 0x1b reads \033 and 0x9b reads \233. Some literals are
    // split, as in "b\x9b" "2J", because a hex escape takes in every hex digit after it and would
    // swallow the 2.
    const ParseCase cases[] = {
        {{}, "/h", "no command given: record, compare or run"},
        {{"recurd", "a", "b"}, "/h", "unknown command \"recurd\": record, compare or run"},
        {{"record", "tree"}, "/h", "record needs DIR and DATAFILE"},
        {{"record", "a", "b", "c"},
         "/h",
         "record takes only DIR and DATAFILE: \"c\" is one too many"},
        {{"compare"}, "/h", "compare needs DATAFILE"},
        {{"compare", "a", "b"}, "/h", "compare takes only DATAFILE: \"b\" is one too many"},
        {{"record", "--null", "a", "b"}, "/h", "record has no option --null"},
        {{"record", "--report", "r", "a", "b"}, "/h", "record has no option --report"},
        {{"compare", "--no-recursion", "d"}, "/h", "compare has no option --no-recursion"},
        {{"compare", "-x", "d"}, "/h", "compare has no option -x"},
        {{"compare", "d", "--report"}, "/h", "--report needs the report's file name"},
        {{"compare", "--report=", "d"}, "/h", "an empty name is no report"},
        {{"record", "", "d"}, "/h", "an empty name is no directory"},
        {{"compare", ""}, "/h", "an empty name is no data file"},
        {{"record", "tree", "/d"},
         nullptr,
         "the directory tree is a relative name, and the current directory cannot be found"},
        {{"compare", "d"},
         nullptr,
         "data file d is a relative name, and the current directory cannot be found"},
        // What each message quotes is shown escaped, as a path is shown.
        {{"r\x1b]0;t\x07", "a"},
         "/h",
         "unknown command \"r\\033]0;t\\007\": record, compare or run"},
        {{"compare", "a",
          "b\x9b"
          "2J"},
         "/h",
         "compare takes only DATAFILE: \"b\\233"
         "2J\" is one too many"},
        {{"compare", "-\xe2\x80\xae", "d"}, "/h", "compare has no option -\\342\\200\\256"},
        {{"record", "t\x1b[2J", "/d"},
         nullptr,
         "the directory t\\033[2J is a relative name, and the current directory cannot be found"},
        {{"compare", "d\n\x7f"},
         nullptr,
         "data file d\\012\\177 is a relative name, and the current directory cannot be found"},
        {{"compare", "--report", "r\x9b", "/d"},
         nullptr,
         "report r\\233 is a relative name, and the current directory cannot be found"},
        {{"run", "tree"}, "/h", "run needs \"--\" and a command after DIR"},
        {{"run", "tree", "--"}, "/h", "run needs a command after \"--\""},
        {{"run", "--", "cmd"}, "/h", "run needs DIR"},
        {{"run", "a", "b", "--", "cmd"}, "/h", "run takes only DIR: \"b\" is one too many"},
        {{"run", "a", "--keep"}, "/h", "--keep needs the data file's file name"},
        {{"compare", "--keep", "k", "d"}, "/h", "compare has no option --keep"},
        {{"record", "--keep", "k", "a", "d"}, "/h", "record has no option --keep"},
        {{"record", "--json", "a", "d"}, "/h", "record has no option --json"},
        {{"compare", "--json", "--null", "d"},
         "/h",
         "only one of --json, --null and --summary can be given"},
        {{"run", "--summary", "--json", "a", "--", "c"},
         "/h",
         "only one of --json, --null and --summary can be given"},
        {{"compare", "--summary-depth", "3", "d"}, "/h", "--summary-depth needs --summary"},
        {{"compare", "--summary", "d", "--summary-depth"},
         "/h",
         "--summary-depth needs the number of levels"},
        {{"compare", "--summary", "--summary-depth=-1", "d"},
         "/h",
         "--summary-depth needs a number of levels from 0 to 100000, not \"-1\""},
        {{"compare", "--summary", "--summary-depth", "100001", "d"},
         "/h",
         "--summary-depth needs a number of levels from 0 to 100000, not \"100001\""},
        {{"record", "--summary", "a", "d"}, "/h", "record has no option --summary"},
    };
    for (const ParseCase& c : cases) {
        CliRequest request;
        std::string error;
        EXPECT_FALSE(parse_cli_arguments(c.args, c.cwd, &request, &error));
        // The messages are compared byte for byte. On a mismatch the error goes through
        // display_path, so that control bytes which were wrongly left in it do not reach the
        // terminal raw.
        EXPECT_EQ(error, c.error) << display_path(error);
    }
    // Absolute names need no current directory.
    CliRequest request;
    std::string error;
    // With both names absolute the null cwd is not needed, so the parse succeeds.
    EXPECT_TRUE(parse_cli_arguments({"record", "/t", "/d"}, nullptr, &request, &error)) << error;
}

TEST(CliSettings, TheChecksAndTheRecursionWithoutSound) {
    // --crc on a record command leaves CRC as the one check that is on, so the other five keys are
    // expected as 0, and --no-recursion makes recursion 0.
    const std::vector<SettingValue> values =
        cli_settings(parsed({"record", "--crc", "--no-recursion", "t", "d"}));
    // Joining the pairs into one text checks the keys, their values and their order in a single
    // comparison. finishsound=0 is among them although no flag asked for it.
    std::string text;
    for (const SettingValue& v : values)
        text += std::string(v.key) + "=" + v.value + "\n";
    EXPECT_EQ(text, "newfiles=0\ndeletedfiles=0\ntimechange=0\ndatechange=0\nsizechange=0\n"
                    "crcchange=1\nrecursion=0\nfinishsound=0\n");
}

TEST(CliBoxes, QuestionsAreAnsweredByTheFlags) {
    // The four requests differ in what decides an answer: whether --force was given, whether --crc
    // was given, and which file a refusal names. Record names its data file, compare names its
    // report.
    const CliRequest record = parsed({"record", "--crc", "t", "/d.use"});
    const CliRequest forced = parsed({"record", "--force", "t", "/d.use"});
    const CliRequest compare = parsed({"compare", "--report", "/r.txt", "d"});
    const CliRequest compare_crc = parsed({"compare", "--crc", "/d.use"});
    const struct {
        const CliRequest* request;
        // The style alone tells the questions apart, since every row passes the same text. Yes/No
        // with the information icon is about the time CRCs take, OK/Cancel is about replacing a
        // file, and Yes/No with the question icon is about missing CRCs. Changing the style of one
        // of these boxes changes which answer it gets.
        UINT style;
        int answer;
        const char* told; // "" when the box is not told
        // True where the answer stops the command. In these rows it goes together with a line that
        // tells why.
        bool failed;
    } cases[] = {
        // "Computing CRC's may take some time.": --crc asked for them.
        {&record, MB_YESNO | MB_ICONINFORMATION, IDYES, "", false},
        // "File exists!\nOverwrite?"
        {&record, MB_OKCANCEL | MB_ICONQUESTION, IDCANCEL,
         "/d.use: exists, and is replaced only with --force", true},
        {&forced, MB_OKCANCEL | MB_ICONQUESTION, IDOK, "", false},
        {&compare, MB_OKCANCEL | MB_ICONQUESTION, IDCANCEL,
         "/r.txt: exists, and is replaced only with --force", true},
        // "No CRC-information in changes-file.\nContinue anyway?": the
        // default checks go on without CRCs, a --crc of one's own does not.
        {&compare, MB_YESNO | MB_ICONQUESTION, IDYES, "", false},
        {&compare_crc, MB_YESNO | MB_ICONQUESTION, IDNO,
         "/d.use: holds no CRCs: it was recorded without them", true},
    };
    for (const auto& c : cases) {
        const CliBoxAnswer a = answer_cli_box(*c.request, "a question", c.style);
        EXPECT_EQ(a.answer, c.answer) << c.told;
        // An empty told stands for no line at all, not for one empty line.
        EXPECT_EQ(a.told, *c.told ? std::vector<std::string>{c.told} : std::vector<std::string>{});
        EXPECT_EQ(a.failed, c.failed) << c.told;
    }
}

TEST(CliBoxes, MessagesAreToldInALineEachAndFailUnlessTheyTellAnOutcome) {
    const CliRequest compare = parsed({"compare", "/d.use"});
    // The gaps are kept in state shared by the whole program. It is emptied first so that only the
    // directory noted below is reported, and again at the end so that later tests do not find it.
    clear_walk_gaps();
    note_unlisted_directory("/t/locked/", EACCES);
    // The text comes from the real formatter and not from a literal, so a change in its wording
    // that answer_cli_box no longer understands shows up here.
    const std::string gaps = format_walk_gaps(current_walk_gaps());
    // "Invalid file" names no path, so the line takes /d.use from the request. The last row
    // carries its path within the text, and that path is moved to the front.
    const struct {
        std::string text;
        std::vector<std::string> told;
        bool failed;
    } cases[] = {
        {"No changes!", {}, false},
        // The run tells what became of the file.
        {"Datafile was not finished!", {}, false},
        // A part of the tree that could not be read: the run ends with status 2.
        {gaps, {"/t/locked/: cannot be listed in full: Permission denied"}, true},
        {"Invalid file", {"/d.use: not a data file"}, true},
        {"The data file\n/d.use\ncannot be read:\nNo such file or directory",
         {"/d.use: cannot be read: No such file or directory"},
         true},
    };
    for (const auto& c : cases) {
        const CliBoxAnswer a = answer_cli_box(compare, c.text, MB_OK | MB_ICONEXCLAMATION);
        // These boxes have a single button, so the answer is IDOK even where the message counts as
        // a failure.
        EXPECT_EQ(a.answer, IDOK);
        EXPECT_EQ(a.told, c.told) << c.text;
        EXPECT_EQ(a.failed, c.failed) << c.text;
    }
    clear_walk_gaps();
}

// --null: each record is the kind, a tab, the real path and a NUL; a line
// that names no file has none.
TEST(CliResults, NullEndedRecordsAreKindTabPath) {
    ListLines lines;
    // The path holds a real line feed. In the --null output it stays as it is, since the NUL ends
    // the record; in the plain output it is shown as \012, so that each entry keeps to one line.
    lines.insert_shown(0, "CRC/Time/Size: ", "/t/a b\nc");
    lines.insert_shown(1, "New: ", "/t/new");
    lines.insert_shown(2, "Deleted: ", "/t/x\\y");
    lines.insert(3, "a line of no file", "");
    CliRequest request = parsed({"compare", "--null", "d"});
    // An array and not a pointer, because the text has NULs inside it and a plain conversion to
    // std::string would end at the first. sizeof also counts the terminator the compiler adds;
    // taking 1 off drops that one and keeps the NUL that ends the last record.
    constexpr char records[] = "CRC/Time/Size\t/t/a b\nc\0New\t/t/new\0Deleted\t/t/x\\y\0";
    EXPECT_EQ(cli_results_output(request, lines), std::string(records, sizeof records - 1));
    // The same lines without --null: the kind keeps its colon and space, the backslash in the path
    // is doubled, and the line that names no file is printed too.
    request.null = false;
    EXPECT_EQ(cli_results_output(request, lines), "CRC/Time/Size: /t/a b\\012c\nNew: /t/new\n"
                                                  "Deleted: /t/x\\\\y\na line of no file\n");
}

// The window's texts as the terminal tells them: the path first where a text
// names one, the rest in one sentence, no full stop at the end.
TEST(CliMessageLine, TheWindowsTextsInOneLineNamingThePathFirst) {
    // A path on the second line moves to the front and the words before it are dropped. A further
    // sentence on its own line is joined with "; " and starts in lower case, so "The earlier
    // report" becomes "the earlier report". A path later in the text, such as ../x/ or /l, stays
    // in its place. Only the last full stop goes: the text ending in "..". keeps the two dots
    // inside the quotes. A text without a path on its own line keeps its opening words.
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"The data file\n/d.use\nis not a regular file.", "/d.use: is not a regular file"},
        {"The start directory\n/gone/\ncannot be listed:\nNo such file or directory",
         "/gone/: cannot be listed: No such file or directory"},
        {"The data file\n/d.use\nhas a damaged header and cannot be compared:\nits start "
         "directory\n../x/\nis not an absolute path free of \".\" and \"..\".",
         "/d.use: has a damaged header and cannot be compared: its start directory ../x/ is not "
         "an absolute path free of \".\" and \"..\""},
        {"The data file\n/d.use\ncannot be written:\nthe symbolic link\n/l\nbelongs to "
         "another user and is not followed.",
         "/d.use: cannot be written: the symbolic link /l belongs to another user and is not "
         "followed"},
        {"The report\n/r.txt\nwas not written completely:\nNo space left on device\nThe "
         "earlier report is left as it was.",
         "/r.txt: was not written completely: No space left on device; the earlier report is "
         "left as it was"},
        {"The changes file could not be written: No space left on device\nThe results shown "
         "are incomplete.",
         "The changes file could not be written: No space left on device; the results shown "
         "are incomplete"},
        {"The changes file /tmp/k/~_-FEM-_ cannot be created: a symbolic link stands in its "
         "place.",
         "The changes file /tmp/k/~_-FEM-_ cannot be created: a symbolic link stands in its "
         "place"},
        {"The report\n/r.txt\ncannot be written: it is a directory, not a file.",
         "/r.txt: cannot be written: it is a directory, not a file"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cli_message_line(c.text), c.line);
}

} // namespace
