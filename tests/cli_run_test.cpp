// korvalin-cli from a terminal or a script: the same files and lines as the
// window writes and shows, its exit statuses and messages, its cancel, and
// what it leaves alone.
#include "app/cli.h"
#include "app/cli_run.h"
#include "common/globals.h"
#include "files/file_contents.h"
#include "files/written_file.h"
#include "tests/program_test.h"
#include "text/display_path.h"
#include "text/path_escape.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int64_t T0 = 1583317230; // 2020-03-04 10:20:30 UTC

// The lines the results list was filled with, in order (no name in these
// tests needs quoting).
std::vector<std::string> list_lines(const std::string& transcript) {
    const std::string add = "list DIALOG_3 101 add ";
    std::vector<std::string> lines;
    for (const std::string& line : drive::lines_of(transcript))
        if (line.rfind(add, 0) == 0)
            lines.push_back(line.substr(line.find('"') + 1, line.size() - line.find('"') - 2));
    return lines;
}

// The names in a directory.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names = listing_order(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// A report with its comparison stamp, the time it was written, left out.
std::string without_compare_stamp(const std::string& report) {
    const std::string done = " was done";
    const size_t at = report.find(done);
    if (at == std::string::npos)
        return report;
    const size_t end = report.find("\r\n", at);
    return report.substr(0, at + done.size()) + " STAMP" + report.substr(end);
}

class CliRun : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        data_ = root + "/before.use";
        make_file(tree_ + "a.txt", "alpha", T0);
        make_file(tree_ + "b b.txt", "beta", T0);
        make_file(tree_ + ".profile", "dot", T0);
        make_file(tree_ + "empty", "", T0);
        mkdir((tree_ + "sub").c_str(), 0755);
        make_file(tree_ + "sub/c.txt", "gamma", T0);
        symlink("a.txt", (tree_ + "link").c_str());
    }

    drive::Exit cli(const std::vector<std::string>& args, const drive::DriveOptions& options = {}) {
        std::vector<std::string> argv = {"korvalin-cli"};
        argv.insert(argv.end(), args.begin(), args.end());
        drive::Child child = start_child(KORVALIN_CLI, argv, options);
        return wait_drive(child);
    }

    // The window records the tree into path, with the given settings.
    void window_records(const std::string& path, bool crc, bool recursion = true) {
        unlink(path.c_str());
        settings(std::string("crcchange=") + (crc ? "1" : "0") +
                 "\nrecursion=" + (recursion ? "1" : "0") + "\nfinishsound=0\n");
        const drive::Exit e = drive(std::string("press 109\n") + (crc ? "answer IDYES\n" : "") +
                                    "pick " + path + "\npress 111\n");
        ASSERT_EQ(e.status, 0) << e.err << e.out;
    }

    // Changes to the recorded tree: one file longer, one touched, one gone,
    // two new.
    void change_the_tree() {
        make_file(tree_ + "a.txt", "alpha and more", T0);
        make_file(tree_ + "empty", "", T0 + 3600);
        unlink((tree_ + "sub/c.txt").c_str());
        make_file(tree_ + "sub/new one.txt", "new", T0 + 60);
        make_file(tree_ + "new.txt", "new", T0 + 60);
    }

    std::string data_;
};

TEST_F(CliRun, TheDataFileIsTheWindowsButForTheStamp) {
    for (const bool crc : {false, true}) {
        for (const bool recursion : {true, false}) {
            SCOPED_TRACE(std::string("crc ") + (crc ? "on" : "off") + ", recursion " +
                         (recursion ? "on" : "off"));
            const std::string window = root + "/window.use";
            const std::string terminal = root + "/terminal.use";
            window_records(window, crc, recursion);
            std::vector<std::string> args = {"record", "--force"};
            if (crc)
                args.push_back("--crc");
            if (!recursion)
                args.push_back("--no-recursion");
            // The directory as a relative name, with "." and ".." in it.
            args.insert(args.end(), {"./tree/sub/..", "terminal.use"});
            drive::DriveOptions options;
            options.directory = root;
            const drive::Exit e = cli(args, options);
            ASSERT_EQ(e.status, 0) << e.err;
            EXPECT_EQ(e.out, "");
            EXPECT_EQ(e.err, "");

            std::vector<std::string> expected = crlf_lines(read_file(window));
            std::vector<std::string> got = crlf_lines(read_file(terminal));
            ASSERT_GT(expected.size(), 4u);
            ASSERT_EQ(got.size(), expected.size()) << read_file(terminal);
            EXPECT_EQ(got[3], tree_);
            expected.erase(expected.begin() + 1);
            got.erase(got.begin() + 1);
            EXPECT_EQ(got, expected);
        }
    }
}

// The start directory may be a link to the tree, as the window's may: the
// paths are then the link's.
TEST_F(CliRun, TheStartDirectoryMayBeALink) {
    const std::string link = root + "/treelink";
    symlink(tree_.c_str(), link.c_str());
    ASSERT_EQ(cli({"record", tree_, root + "/direct.use"}).status, 0);
    const drive::Exit e = cli({"record", link, data_});
    ASSERT_EQ(e.status, 0) << e.err;
    std::string expected = read_file(root + "/direct.use");
    for (size_t at; (at = expected.find(tree_)) != std::string::npos;)
        expected.replace(at, tree_.size(), link + "/");
    std::vector<std::string> got = crlf_lines(read_file(data_));
    std::vector<std::string> want = crlf_lines(expected);
    got.erase(got.begin() + 1);
    want.erase(want.begin() + 1);
    EXPECT_EQ(got, want);
    EXPECT_EQ(cli({"compare", data_}).status, 0);
}

// A start directory's name may hold any byte, a line break too.
TEST_F(CliRun, AStartDirectoryOfAnyName) {
    const std::string odd = root + "/two\nlines \\ dir/";
    mkdir(odd.c_str(), 0755);
    make_file(odd + "f", "f", T0);
    const drive::Exit e = cli({"record", odd, data_});
    ASSERT_EQ(e.status, 0) << e.err;
    const std::vector<std::string> lines = crlf_lines(read_file(data_));
    ASSERT_EQ(lines.size(), 6u);
    const std::string escaped = escape_path(odd);
    EXPECT_EQ(lines[3], escaped);
    EXPECT_EQ(lines[4], escaped + "f 21135 20580 1");
    EXPECT_EQ(cli({"compare", data_}).status, 0);
    unlink((odd + "f").c_str());
    EXPECT_EQ(cli({"compare", data_}).out, "Deleted: " + display_path(odd + "f") + "\n");
}

TEST_F(CliRun, TheListLinesAreTheResultsDialogs) {
    window_records(data_, true);
    change_the_tree();
    const struct {
        const char* settings;
        std::vector<std::string> flags;
    } cases[] = {
        // The default checks, crc among them for a file with CRCs.
        {"crcchange=1\n", {}},
        {"newfiles=1\ndeletedfiles=0\ntimechange=0\ndatechange=0\nsizechange=0\ncrcchange=0\n",
         {"--new"}},
        {"newfiles=0\ndeletedfiles=1\ntimechange=1\ndatechange=0\nsizechange=0\ncrcchange=1\n",
         {"--crc", "--time", "--deleted"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        settings(std::string("finishsound=0\n") + c.settings);
        const drive::Exit window = drive("press 110\npick " + data_ + "\npress 104\npress 111\n");
        ASSERT_EQ(window.status, 0) << window.err;
        const std::vector<std::string> shown = list_lines(window.out);
        ASSERT_FALSE(shown.empty()) << window.out;

        std::vector<std::string> args = c.flags;
        args.insert(args.begin(), "compare");
        args.push_back(data_);
        const drive::Exit e = cli(args);
        EXPECT_EQ(e.status, 1) << e.err;
        EXPECT_EQ(e.err, "");
        EXPECT_EQ(drive::lines_of(e.out), shown);
    }
}

TEST_F(CliRun, TheReportIsToFilesAtTheSameStamp) {
    window_records(data_, false);
    change_the_tree();
    const std::string window_report = root + "/window.txt";
    const std::string terminal_report = root + "/terminal report.txt";
    settings("finishsound=0\n");
    const drive::Exit window = drive("press 110\npick " + data_ + "\npress 102\npick " +
                                     window_report + "\npress 104\npress 111\n");
    ASSERT_EQ(window.status, 0) << window.err;
    const drive::Exit e = cli({"compare", "--report", terminal_report, data_});
    ASSERT_EQ(e.status, 1) << e.err;
    const std::string expected = read_file(window_report);
    ASSERT_NE(expected.find("Compare to before.use was done  "), std::string::npos);
    EXPECT_EQ(without_compare_stamp(read_file(terminal_report)), without_compare_stamp(expected));

    // Replaced only with --force.
    make_file(terminal_report, "mine");
    const drive::Exit kept = cli({"compare", "--report=" + terminal_report, data_});
    EXPECT_EQ(kept.status, 2);
    EXPECT_EQ(kept.err,
              "korvalin-cli: " + terminal_report + ": exists, and is replaced only with --force\n");
    EXPECT_EQ(drive::lines_of(kept.out), list_lines(window.out));
    EXPECT_EQ(read_file(terminal_report), "mine");
    EXPECT_EQ(cli({"compare", "--force", "--report", terminal_report, data_}).status, 1);
    EXPECT_EQ(without_compare_stamp(read_file(terminal_report)), without_compare_stamp(expected));
}

TEST_F(CliRun, ExitStatusesAndMessages) {
    const std::string crcless = root + "/crcless.use";
    const std::string invalid = root + "/invalid.use";
    make_file(invalid, "ORVIK_TELMAX\r\n");
    EXPECT_EQ(cli({"record", tree_, crcless}).status, 0);
    ASSERT_EQ(cli({"record", "--crc", tree_, data_}).status, 0);
    const std::string recorded = read_file(data_);

    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"compare", data_}, 0, ""},
        {{"compare", "--crc", "--size", data_}, 0, ""},
        {{"compare", crcless}, 0, ""},
        {{"record", tree_, data_},
         2,
         "korvalin-cli: " + data_ + ": exists, and is replaced only with --force\n"},
        {{"compare", "--crc", crcless},
         2,
         "korvalin-cli: " + crcless + ": holds no CRCs: it was recorded without them\n"},
        {{"compare", root + "/absent.use"},
         2,
         "korvalin-cli: " + root + "/absent.use: cannot be read: No such file or directory\n"},
        {{"compare", invalid}, 2, "korvalin-cli: " + invalid + ": not a data file\n"},
        {{"compare", tree_}, 2, "korvalin-cli: " + tree_ + ": is not a regular file\n"},
        {{"record", root + "/absent", root + "/x.use"},
         2,
         "korvalin-cli: " + root + "/absent/: cannot be listed: No such file or directory\n"},
        {{"record", tree_ + "a.txt", root + "/x.use"},
         2,
         "korvalin-cli: " + tree_ + "a.txt/: cannot be listed: Not a directory\n"},
        {{"record", tree_, root + "/no folder/x.use"},
         2,
         "korvalin-cli: " + display_path(root + "/no folder/x.use") +
             ": cannot be written: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const drive::Exit e = cli(c.args);
        EXPECT_EQ(e.status, c.status) << c.args.back() << "\n" << e.err;
        EXPECT_EQ(e.err, c.err);
        EXPECT_EQ(e.out, "");
    }
    EXPECT_EQ(read_file(data_), recorded) << "replaced without --force";
    EXPECT_FALSE(std::filesystem::exists(root + "/x.use"));

    // A full disk, as a file-size limit makes it: no half of a data file is
    // left behind, nor the earlier one it was written over.
    drive::DriveOptions full;
    full.file_size_limit = 100;
    const std::string cut_file = root + "/cut.use";
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "over an earlier file" : "a new file");
        if (earlier)
            make_file(cut_file, "earlier");
        const drive::Exit cut = cli({"record", "--force", tree_, cut_file}, full);
        EXPECT_EQ(cut.status, 2);
        EXPECT_EQ(cut.err, "korvalin-cli: " + cut_file +
                               ": cannot be written: File too large\nkorvalin-cli: " + cut_file +
                               ": not finished, removed\n");
        EXPECT_FALSE(std::filesystem::exists(cut_file));
    }

    change_the_tree();
    const drive::Exit changed = cli({"compare", data_});
    EXPECT_EQ(changed.status, 1);
    EXPECT_EQ(changed.err, "");
    EXPECT_NE(changed.out.find("New: " + tree_ + "new.txt\n"), std::string::npos);
    EXPECT_EQ(cli({"record", "--force", tree_, data_}).status, 0);
    EXPECT_NE(read_file(data_), recorded);
}

TEST_F(CliRun, BadArgumentsSayWhatIsWrong) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "no command given: record, compare or run"},
        {{"list", data_}, "unknown command \"list\": record, compare or run"},
        {{"record", tree_}, "record needs DIR and DATAFILE"},
        {{"compare", "--newer", data_}, "compare has no option --newer"},
        {{"compare", data_, "--report"}, "--report needs the report's file name"},
    };
    for (const auto& c : cases) {
        const drive::Exit e = cli(c.args);
        EXPECT_EQ(e.status, 2);
        EXPECT_EQ(e.err,
                  std::string("korvalin-cli: ") + c.message + "\nTry 'korvalin-cli --help'.\n");
        EXPECT_EQ(e.out, "");
    }
    const drive::Exit help = cli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, cli_help_text());
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(cli({"--version"}).out, "korvalin-cli 5.4\n");
}

// What in a text a terminal would obey or a reader misread: a byte below
// 0x20 other than a line end, DEL, a byte 0x80-0x9F (a C1 control as it
// stands or, within a character, one of the bidirectional controls these
// tests use), and the bidirectional controls themselves. "" when none.
std::string terminal_control_in(const std::string& text) {
    for (const char* bidi : {"\xe2\x80\xae", "\xe2\x81\xa6"})
        if (text.find(bidi) != std::string::npos)
            return "a bidirectional control";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\n') || (c >= 0x7F && c <= 0x9F))
            return "byte " + std::to_string(c);
    }
    return "";
}

// A planted file named with a terminal's escape, taken by "compare *.use",
// and the like in every argument a usage message quotes: the message shows
// them escaped, so the terminal obeys none of them.
TEST_F(CliRun, UsageMessagesShowTheArgumentsTheyQuoteEscaped) {
    const std::string planted = root + "/week2\x1b]0;owned\x07.use";
    const struct {
        std::vector<std::string> args;
        std::string shown; // the quoted argument as the message shows it
    } cases[] = {
        {{"compare", data_, planted}, root + "/week2\\033]0;owned\\007.use"},
        {{"record", tree_, data_,
          "x\x9b"
          "2J"},
         "x\\233"
         "2J"},
        {{"list\x1b[2J\x07", data_}, "list\\033[2J\\007"},
        {{"frob\xe2\x81\xa6", data_}, "frob\\342\\201\\246"},
        {{"compare", "--new\x1b[8m", data_}, "--new\\033[8m"},
        {{"compare",
          "--x\xe2\x80\xae"
          "esu.",
          data_},
         "--x\\342\\200\\256esu."},
        {{"record",
          "--no\x9b"
          "0m",
          tree_, data_},
         "--no\\233"
         "0m"},
        {{"compare", "--wide\x7f", data_}, "--wide\\177"},
    };
    for (const auto& c : cases) {
        const drive::Exit e = cli(c.args);
        EXPECT_EQ(e.status, 2) << c.shown;
        EXPECT_EQ(terminal_control_in(e.err), "") << display_path(e.err);
        EXPECT_NE(e.err.find(c.shown), std::string::npos) << display_path(e.err);
        EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 2) << display_path(e.err);
        EXPECT_TRUE(e.err.ends_with("\nTry 'korvalin-cli --help'.\n")) << display_path(e.err);
        EXPECT_EQ(e.out, "");
    }
}

TEST_F(CliRun, NullEndedLinesCarryTheRealPath) {
    ASSERT_EQ(cli({"record", tree_, data_}).status, 0);
    const std::string odd = tree_ + "two\nlines\\and\ttab";
    make_file(odd, "odd", T0);
    const drive::Exit shown = cli({"compare", data_});
    EXPECT_EQ(shown.status, 1);
    EXPECT_EQ(shown.out, "New: " + display_path(odd) + "\n");
    EXPECT_EQ(shown.out.find('\n'), shown.out.size() - 1);
    const drive::Exit null = cli({"compare", "--null", data_});
    EXPECT_EQ(null.status, 1);
    EXPECT_EQ(null.out, "New\t" + odd + std::string(1, '\0'));

    // Several records, each kind the list word without its colon.
    unlink(odd.c_str());
    change_the_tree();
    const drive::Exit lines = cli({"compare", data_});
    const drive::Exit nulls = cli({"compare", "--null", data_});
    std::string expected;
    for (std::string line : drive::lines_of(lines.out))
        expected += line.replace(line.find(": "), 2, "\t") + '\0';
    EXPECT_EQ(nulls.out, expected);
    for (const std::string& record :
         {"Size\t" + tree_ + "a.txt", "Time\t" + tree_ + "empty", "Deleted\t" + tree_ + "sub/c.txt",
          "New\t" + tree_ + "sub/new one.txt"})
        EXPECT_NE(nulls.out.find(record + '\0'), std::string::npos) << record;
}

// The window's settings, its instance lock and the changes files of other
// runs are none of its business; files of their names in the tree are
// compared like any other, since it uses neither.
TEST_F(CliRun, LeavesTheWindowsFilesAlone) {
    const std::string held = "[korvalin]\nstartdir=/elsewhere/\nrecursion=0\ncrcchange=1\n"
                             "newfiles=0\n[hooks]\nnotepad=1\n";
    drive::write_file(settings_file(), held);
    chmod(settings_file().c_str(), 0400);
    struct stat before;
    stat(settings_file().c_str(), &before);
    // Another run's changes file, as the window leaves it in $TEMP.
    make_file(temp_dir + "/~_-FEM-_", "theirs");

    ASSERT_EQ(cli({"record", tree_, data_}).status, 0);
    EXPECT_NE(read_file(data_).find(tree_ + "sub/c.txt"), std::string::npos) << "recursion";
    make_file(tree_ + "quillent.ini", "x");
    make_file(tree_ + "sub/~_-FEM-_", "x");
    make_file(tree_ + "new.txt", "x");
    const drive::Exit e = cli({"compare", "--report", root + "/r.txt", data_});
    EXPECT_EQ(e.status, 1) << e.err;
    std::vector<std::string> lines = drive::lines_of(e.out);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"New: " + tree_ + "new.txt",
                                               "New: " + tree_ + "quillent.ini",
                                               "New: " + tree_ + "sub/~_-FEM-_"}))
        << e.out;

    struct stat after;
    stat(settings_file().c_str(), &after);
    EXPECT_EQ(read_file(settings_file()), held);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
    EXPECT_EQ(names_in(config_dir), std::vector<std::string>{"quillent.ini"});
    EXPECT_EQ(names_in(runtime_dir), std::vector<std::string>{});
    EXPECT_EQ(names_in(temp_dir), std::vector<std::string>{"~_-FEM-_"});
    EXPECT_EQ(read_file(temp_dir + "/~_-FEM-_"), "theirs");
}

// Its own changes file, in a directory of its own in $TEMP, is passed over
// when $TEMP lies in the tree; another file of that name there is new.
TEST_F(CliRun, ItsOwnChangesFileIsPassedOverInsideTheTree) {
    const std::string temp = tree_ + "temp";
    mkdir(temp.c_str(), 0700);
    ASSERT_EQ(cli({"record", tree_, data_}).status, 0);
    make_file(temp + "/~_-FEM-_", "the window's");
    for (const char* threads : {"1", "8"}) {
        drive::DriveOptions options;
        options.env = {{"TEMP", temp}, {"KORVALIN_THREADS", threads}};
        const drive::Exit e = cli({"compare", data_}, options);
        EXPECT_EQ(e.status, 1) << e.err;
        EXPECT_EQ(e.out, "New: " + temp + "/~_-FEM-_\n") << threads << " threads";
        EXPECT_EQ(names_in(temp), std::vector<std::string>{"~_-FEM-_"});
    }
}

// A reader that goes away ends the output without a word, and the changes
// file goes; the report is written.
TEST_F(CliRun, AClosedPipeEndsTheRunQuietly) {
    ASSERT_EQ(cli({"record", tree_, data_}).status, 0);
    for (int i = 0; i < 3000; ++i)
        make_file(tree_ + "sub/a-rather-long-name-of-a-new-file-" + std::to_string(i), "");
    std::vector<std::string> argv = {"korvalin-cli", "compare", "--report", root + "/r.txt", data_};
    drive::Child child = start_child(KORVALIN_CLI, argv);
    char first[16];
    ASSERT_EQ(read(child.out_fd, first, sizeof first), static_cast<ssize_t>(sizeof first));
    close(child.out_fd);
    child.out_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const drive::Exit e = wait_drive(child);
    EXPECT_EQ(e.status, 128 + SIGPIPE);
    EXPECT_EQ(e.err, "");
    EXPECT_EQ(names_in(temp_dir), std::vector<std::string>{});
    // The report is no output to the pipe: it is written all the same.
    EXPECT_NE(read_file(root + "/r.txt").find("New: " + tree_ + "sub/a-rather-long-name"),
              std::string::npos);
}

// As a user who may not read everything: what the walk could not read is
// told, a line a path, and ends the command with status 2, as diff -r does;
// the lines found are printed all the same, and the data file is kept,
// complete for what could be read.
TEST_F(CliRun, AsAPlainUserTheUnreadableIsToldAndEndsWithStatus2) {
    mkdir((tree_ + "locked").c_str(), 0755);
    make_file(tree_ + "locked/secret", "s");
    make_file(tree_ + "private", "p", T0);
    drive::DriveOptions options;
    options.user = drive::as_plain_user(root);
    ASSERT_EQ(cli({"record", "--crc", tree_, root + "/whole.use"}).status, 0);
    chmod((tree_ + "locked").c_str(), 0);
    chmod((tree_ + "private").c_str(), 0);
    const std::string locked =
        "korvalin-cli: " + tree_ + "locked/: cannot be listed in full: Permission denied\n";
    const std::string unread =
        "korvalin-cli: " + tree_ + "private: cannot be read for the CRC: Permission denied\n";
    const drive::Exit recorded = cli({"record", "--crc", tree_, data_}, options);
    EXPECT_EQ(recorded.status, 2);
    EXPECT_EQ(recorded.err, locked + unread);
    // All but the unlisted directory's file, and the unread file with a CRC of 0.
    std::vector<std::string> whole = crlf_lines(read_file(root + "/whole.use"));
    std::vector<std::string> kept = crlf_lines(read_file(data_));
    whole.erase(whole.begin() + 1);
    kept.erase(kept.begin() + 1);
    std::erase_if(whole, [&](const std::string& line) {
        return line.starts_with(tree_ + "locked/") || line.starts_with(tree_ + "private ");
    });
    ASSERT_EQ(
        std::erase_if(
            kept, [&](const std::string& line) { return line.starts_with(tree_ + "private 0 "); }),
        1u);
    EXPECT_EQ(kept, whole);

    const drive::Exit same = cli({"compare", "--new", "--deleted", data_}, options);
    EXPECT_EQ(same.status, 2);
    EXPECT_EQ(same.err, locked);
    EXPECT_EQ(same.out, "");
    make_file(tree_ + "new.txt", "x");
    chown((tree_ + "new.txt").c_str(), static_cast<uid_t>(options.user),
          static_cast<gid_t>(options.user));
    const drive::Exit changed = cli({"compare", data_}, options);
    EXPECT_EQ(changed.status, 2);
    EXPECT_EQ(changed.err, locked + unread);
    EXPECT_EQ(changed.out, "New: " + tree_ + "new.txt\n");
    chmod((tree_ + "locked").c_str(), 0755);
    chmod((tree_ + "private").c_str(), 0644);
}

// A start directory gone since the recording: every file is told deleted, as
// the window lists them, and the status is 2, not 1.
TEST_F(CliRun, AMissingStartDirectoryEndsAComparisonWithStatus2) {
    ASSERT_EQ(cli({"record", tree_, data_}).status, 0);
    const std::string moved = root + "/moved";
    ASSERT_EQ(rename(tree_.c_str(), moved.c_str()), 0);
    const drive::Exit e = cli({"compare", data_});
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.err, "korvalin-cli: " + tree_ + ": cannot be listed: No such file or directory\n");
    const std::vector<std::string> lines = drive::lines_of(e.out);
    EXPECT_EQ(lines.size(), 5u) << e.out;
    for (const std::string& line : lines)
        EXPECT_TRUE(line.starts_with("Deleted: " + tree_)) << line;
    ASSERT_EQ(rename(moved.c_str(), tree_.c_str()), 0);
}

// On a terminal, standard error gets one line of progress, rewritten in place
// within its width and taken away at the end.
TEST_F(CliRun, ProgressOnATerminalOnly) {
    const drive::Terminal t = drive::open_terminal(40);
    drive::DriveOptions options;
    options.err_fd = t.terminal;
    const drive::Exit e = cli({"record", tree_, data_}, options);
    close(t.terminal);
    EXPECT_EQ(e.status, 0);
    const std::string shown = drive::read_terminal(t.master);
    close(t.master);
    // The first file is drawn at once, shortened to 37 columns.
    ASSERT_EQ(shown.rfind("\r1 file  ", 0), 0u) << shown;
    for (size_t at = 0; (at = shown.find('\r', at)) != std::string::npos; ++at) {
        const size_t end = shown.find('\r', at + 1);
        const std::string line = shown.substr(at + 1, end - at - 1);
        if (end != std::string::npos && line.find_first_not_of(' ') != std::string::npos) {
            EXPECT_LE(line.size(), 37u) << shown;
        }
    }
    EXPECT_NE(shown.find("..."), std::string::npos) << shown;
    // Taken away: blanks over it, and the cursor back at the line's start.
    EXPECT_TRUE(shown.ends_with(" \r")) << shown;
    EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
    // A pipe gets no progress (every other test here has one as standard error).
    EXPECT_EQ(cli({"record", "--force", tree_, data_}).err, "");
}

// The console backend with a test's hands in the run: at each pump step, and
// before each message box is answered.
class ActingBackend : public console::ConsoleBackend {
  public:
    using ConsoleBackend::ConsoleBackend;
    void poll_input() override {
        if (at_step)
            at_step(++steps_);
        ConsoleBackend::poll_input();
    }
    int message_box(layer::Dialog* dialog, const char* text, const char* caption,
                    UINT style) override {
        if (at_box)
            at_box(text);
        return ConsoleBackend::message_box(dialog, text, caption, style);
    }
    std::function<void(long step)> at_step;
    std::function<void(const char* text)> at_box;

  private:
    long steps_ = 0;
};

class CliHere : public CliRun {
  protected:
    // Runs the arguments here, not as a child, over a backend that prepare
    // gives its acts; standard output and error go to files, read into out_
    // and err_.
    int run_here(const std::vector<std::string>& args,
                 const std::function<void(ActingBackend&)>& prepare) {
        CliRequest request;
        std::string error;
        EXPECT_TRUE(parse_cli_arguments(args, "/", &request, &error)) << error;
        const std::string out_path = root + "/out", err_path = root + "/err";
        const int out = open(out_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = open(err_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ActingBackend backend(out, err);
        prepare(backend);
        const int status = run_cli(request, backend);
        close(out);
        close(err);
        out_ = read_file(out_path);
        err_ = read_file(err_path);
        // The signals are this process's own again.
        EXPECT_EQ(signal(SIGINT, SIG_DFL), SIG_DFL);
        return status;
    }
    std::string out_, err_;
};

class CliCancel : public CliHere {
  protected:
    // A cancel signal arrives at a given pump step of the run, as a real
    // signal to this process; before it, act (when given) does what it does.
    int run_here(const std::vector<std::string>& args, long step, int signal_number,
                 const std::function<void()>& act = {}) {
        return CliHere::run_here(args, [&](ActingBackend& backend) {
            backend.at_step = [step, signal_number, act](long at) {
                if (at != step)
                    return;
                if (act)
                    act();
                raise(signal_number);
            };
        });
    }
    void many_files(const std::string& dir, int count) {
        mkdir(dir.c_str(), 0755);
        for (int i = 0; i < count; ++i)
            make_file(dir + "/f" + std::to_string(i), std::to_string(i), T0);
    }
};

// An interrupted recording ends on a complete entry, and takes away its
// unfinished data file: what it wrote is seen here through a second name.
TEST_F(CliCancel, ARecordingEndsOnACompleteEntryAndLeavesNoDataFile) {
    many_files(tree_ + "many", 200);
    const std::string full = root + "/full.use";
    ASSERT_EQ(run_here({"record", "--crc", tree_, full}, 1'000'000, SIGINT), 0);
    const std::vector<std::string> all = crlf_lines(read_file(full));
    const std::string seen = root + "/seen.use";

    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        unlink(seen.c_str());
        EXPECT_EQ(run_here({"record", "--crc", "--force", tree_, data_}, 40, signal_number,
                           [&] { link(data_.c_str(), seen.c_str()); }),
                  128 + signal_number);
        EXPECT_EQ(err_, "korvalin-cli: " + data_ + ": not finished, removed\n");
        EXPECT_EQ(out_, "");
        EXPECT_FALSE(std::filesystem::exists(data_));
        const std::string written = read_file(seen);
        ASSERT_TRUE(written.ends_with("\r\n"));
        std::vector<std::string> lines = crlf_lines(written);
        lines.pop_back(); // after the last line end
        ASSERT_GT(lines.size(), 4u);
        ASSERT_LT(lines.size() + 100, all.size());
        // All but the stamp as the whole recording has them, up to where it stopped.
        lines.erase(lines.begin() + 1);
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], all[i == 0 ? 0 : i + 1]) << i;
    }
}

// The unfinished data file is taken away through the folder it was written
// in, and only while the file there is the one written: a file put at its
// name, or a folder put in its folder's place, is left alone.
TEST_F(CliCancel, OnlyTheDataFileWrittenIsTakenAway) {
    many_files(tree_ + "many", 200);
    const std::string folder = root + "/data";
    const std::string data = folder + "/d.use";
    const std::string moved = root + "/moved";
    const struct {
        const char* what;
        std::function<void()> act;
        std::string written_at; // where the file written is afterwards
        std::string other;      // a file of someone else's, to be left alone
        std::string told;
    } cases[] = {
        {"the file renamed away, another put at its name",
         [&] {
             rename(data.c_str(), (root + "/d.away").c_str());
             make_file(data, "someone else's");
         },
         root + "/d.away", data,
         "korvalin-cli: " + data +
             ": not finished, and not removed: another file has taken its "
             "name\n"},
        {"its folder renamed away, another put in its place",
         [&] {
             rename(folder.c_str(), moved.c_str());
             mkdir(folder.c_str(), 0755);
             make_file(data, "someone else's");
         },
         "", data, "korvalin-cli: " + data + ": not finished, removed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        drive::remove_tree(folder);
        drive::remove_tree(moved);
        mkdir(folder.c_str(), 0755);
        EXPECT_EQ(run_here({"record", "--force", tree_, data}, 40, SIGINT, c.act), 128 + SIGINT);
        EXPECT_EQ(read_file(c.other), "someone else's");
        EXPECT_EQ(err_, c.told);
        if (!c.written_at.empty())
            EXPECT_EQ(read_file(c.written_at).rfind("ORVIK_TELMAR\r\n", 0), 0u);
        else
            EXPECT_EQ(names_in(moved), std::vector<std::string>{});
    }
}

// The folder swapped by the hook, once.
const drive::FolderSwap* swapped_by_hook = nullptr;

void swap_once() {
    if (swapped_by_hook && swapped_by_hook->swap())
        swapped_by_hook = nullptr;
}

// The data file and the report go into the folder that was looked at, though
// another user swaps it for a link to a third user's folder once it was: while
// "File exists!" is answered, or right after the look.
TEST_F(CliHere, AFolderSwappedAfterTheLookLeadsNoWriteAway) {
    ASSERT_EQ(cli({"record", tree_, data_}).status, 0);
    change_the_tree();
    for (const bool report : {false, true}) {
        for (const bool at_question : {true, false}) {
            SCOPED_TRACE(std::string(report ? "the report" : "the data file") +
                         (at_question ? ", swapped while the question is answered"
                                      : ", swapped right after the look"));
            drive::remove_tree(root + "/shared");
            drive::remove_tree(root + "/third");
            const drive::FolderSwap folders(root);
            const std::string chosen = folders.box + "/notes.txt";
            if (at_question)
                make_file(chosen, "mine");
            const std::vector<std::string> args =
                report ? std::vector<std::string>{"compare", "--force", "--report", chosen, data_}
                       : std::vector<std::string>{"record", "--force", tree_, chosen};
            swapped_by_hook = at_question ? nullptr : &folders;
            written_file_reached_hook = at_question ? nullptr : swap_once;
            bool swapped = false;
            const int status = run_here(args, [&](ActingBackend& backend) {
                backend.at_box = [&](const char* text) {
                    if (at_question && strncmp(text, "File exists!", 12) == 0)
                        swapped = folders.swap();
                };
            });
            written_file_reached_hook = nullptr;
            EXPECT_TRUE(at_question ? swapped : swapped_by_hook == nullptr);
            EXPECT_EQ(status, report ? 1 : 0) << err_;
            EXPECT_EQ(read_file(folders.notes), "precious");
            EXPECT_EQ(names_in(folders.third), std::vector<std::string>{"notes.txt"});
            const std::string written = read_file(folders.lure + "/notes.txt");
            EXPECT_EQ(written.rfind(report ? std::string(67, '=') : "ORVIK_TELMAR", 0), 0u)
                << written;
        }
    }
}

TEST_F(CliCancel, AComparisonPrintsAndReportsWhatItFoundSoFar) {
    ASSERT_EQ(run_here({"record", tree_, data_}, 1'000'000, SIGINT), 0);
    many_files(tree_ + "many", 200);
    unlink((tree_ + "sub/c.txt").c_str());
    const std::string report = root + "/r.txt";
    EXPECT_EQ(run_here({"compare", "--report", report, data_}, 40, SIGINT), 128 + SIGINT);
    EXPECT_EQ(err_, "");
    const std::vector<std::string> found = drive::lines_of(out_);
    ASSERT_GT(found.size(), 10u);
    EXPECT_LT(found.size(), 100u);
    for (const std::string& line : found)
        EXPECT_EQ(line.rfind("New: " + tree_ + "many/f", 0), 0u) << line;
    // No deleted-files pass after a cancel: a file gone is not seen.
    const std::vector<std::string> lines = crlf_lines(read_file(report));
    ASSERT_GT(lines.size(), 4 + found.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.begin() + 4 + found.size()), found);
    EXPECT_EQ(lines[4 + found.size()], "");
    EXPECT_EQ(names_in(temp_dir), std::vector<std::string>{});

    // Cancelled before it found anything: nothing to print, no report.
    unlink(report.c_str());
    EXPECT_EQ(run_here({"compare", "--report", report, data_}, 1, SIGTERM), 128 + SIGTERM);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(err_, "");
    EXPECT_FALSE(std::filesystem::exists(report));
    EXPECT_EQ(names_in(temp_dir), std::vector<std::string>{});
}

// The signals raised after the first reads of a large file's CRC, on the
// thread that made them (whose handler has run when raise returns). A read
// after them waits until all are raised, so that what is read after them is
// at most what was already being read.
const std::vector<int>* read_signals = nullptr;
std::atomic<long> reads_made{0};
std::atomic<size_t> signals_raised{0};

void signal_after_read() {
    const size_t read = static_cast<size_t>(++reads_made);
    if (read <= read_signals->size()) {
        raise((*read_signals)[read - 1]);
        ++signals_raised;
        return;
    }
    while (signals_raised < read_signals->size())
        sched_yield();
}

// SIGTERM, or Ctrl-C a second time, abandons the CRC being computed: a read
// or a few of a large file's 64, at 1 and at 8 threads, and that file gets no
// line and no change; Ctrl-C once lets it finish, as the window does.
TEST_F(CliCancel, SigtermOrASecondCtrlCAbandonsTheBegunChecksum) {
    const std::string big = root + "/big/";
    mkdir(big.c_str(), 0755);
    std::string bytes(64 * 1024 * 1024, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + (i >> 20));
    make_file(big + "large", bytes, T0);
    const std::string recorded = root + "/recorded.use";
    ASSERT_EQ(run_here({"record", "--crc", big, recorded}, 1'000'000, SIGINT), 0);

    const struct {
        const char* name;
        std::vector<int> raised;
        bool finished; // the begun checksum
        int status;
    } cases[] = {
        {"SIGTERM", {SIGTERM}, false, 128 + SIGTERM},
        {"Ctrl-C twice", {SIGINT, SIGINT}, false, 128 + SIGINT},
        {"Ctrl-C, then SIGTERM", {SIGINT, SIGTERM}, false, 128 + SIGTERM},
        {"Ctrl-C once", {SIGINT}, true, 128 + SIGINT},
    };
    after_content_read = signal_after_read;
    for (const char* threads : {"1", "8"}) {
        setenv("KORVALIN_THREADS", threads, 1);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + threads + " threads");
            read_signals = &c.raised;
            const bool finished = c.finished;
            reads_made = 0;
            signals_raised = 0;
            EXPECT_EQ(run_here({"record", "--crc", "--force", big, data_}, 1'000'000, SIGINT),
                      c.status);
            EXPECT_NE(err_.find("korvalin-cli: " + data_ + ": not finished, "), std::string::npos)
                << err_;
            if (finished) {
                EXPECT_EQ(reads_made, 64);
            } else {
                EXPECT_GE(reads_made, static_cast<long>(c.raised.size()));
                EXPECT_LE(reads_made, std::string(threads) == "1" ? 2 : 8);
            }
            // Where the data file is left, it tells of the large file only
            // with its whole CRC.
            if (std::filesystem::exists(data_)) {
                const std::vector<std::string> lines = crlf_lines(read_file(data_));
                const std::vector<std::string> whole = crlf_lines(read_file(recorded));
                EXPECT_EQ(std::find_if(lines.begin(), lines.end(),
                                       [&](const std::string& line) {
                                           return line.rfind(big + "large ", 0) == 0;
                                       }) != lines.end(),
                          finished);
                EXPECT_EQ(lines.size() == whole.size(), finished);
                EXPECT_EQ(lines.back(), whole.back());
            }

            // A comparison tells no change of the file it did not read whole.
            reads_made = 0;
            signals_raised = 0;
            EXPECT_EQ(run_here({"compare", "--crc", recorded}, 1'000'000, SIGINT), c.status);
            EXPECT_EQ(out_, "");
            EXPECT_EQ(err_, "");
            EXPECT_EQ(reads_made >= 64, finished);
        }
    }
    after_content_read = nullptr;
}

} // namespace
