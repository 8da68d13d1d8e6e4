// korvalin-cli run: what a command did to a tree, between a recording and a
// comparison, with the command's own status told and never returned.
#include "tests/program_test.h"
#include "text/display_path.h"
#include "text/path_escape.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr int64_t T0 = 1583317230; // 2020-03-04 10:20:30 UTC

// The awkward names of the tree: a space, a tab, a line break, a backslash,
// bytes that are no UTF-8, a control byte.
const std::vector<std::string> AWKWARD = {"sp ace",      "t\tab",           "two\nlines",
                                          "back\\slash", "not\xff\xfeutf8", "bell\x07"};

class CliCommandRun : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        for (const std::string& name : AWKWARD)
            make_file(tree_ + name, "alpha", T0);
        mkdir((tree_ + "sub").c_str(), 0755);
        make_file(tree_ + "sub/c.txt", "gamma", T0);
    }

    drive::Exit cli(const std::vector<std::string>& args, const drive::DriveOptions& options = {}) {
        std::vector<std::string> argv = {"korvalin-cli"};
        argv.insert(argv.end(), args.begin(), args.end());
        drive::Child child = start_child(KORVALIN_CLI, argv, options);
        return wait_drive(child);
    }

    // run on the tree with flags, the command being sh -c script with the
    // names as its $1, $2, ...
    drive::Exit run(const std::vector<std::string>& flags, const std::string& script,
                    const std::vector<std::string>& names = {},
                    const drive::DriveOptions& options = {}) {
        std::vector<std::string> args = {"run"};
        args.insert(args.end(), flags.begin(), flags.end());
        args.insert(args.end(), {tree_, "--", "sh", "-c", script, "sh"});
        for (const std::string& name : names)
            args.push_back(tree_ + name);
        return cli(args, options);
    }

    // The tool's private directories left in the temporary directory.
    std::vector<std::string> left_in_temp() { return listing_order(temp_dir); }
};

// The records of --null output, "KIND\tPATH", sorted.
std::vector<std::string> null_records(const std::string& out) {
    std::vector<std::string> records;
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\0', at);
        records.push_back(out.substr(at, end - at));
        at = end == std::string::npos ? out.size() : end + 1;
    }
    std::sort(records.begin(), records.end());
    return records;
}

// One name of each kind of change: longer, touched, same size and time with
// other contents, deleted, new; the names as $1 to $6.
std::string changing_script() {
    return "printf ' and more' >> \"$1\"; touch -d @" + std::to_string(T0) + " \"$1\"; touch -d @" +
           std::to_string(T0 + 3600) + " \"$2\"; printf ALPHA > \"$3\"; " + "touch -d @" +
           std::to_string(T0) + " \"$3\"; rm \"$4\"; " + "printf new > \"$5\"; printf new > \"$6\"";
}

// The names changing_script changes: the first four as it stands, two new.
const std::vector<std::string> CHANGED_NAMES = {AWKWARD[0], AWKWARD[1],      AWKWARD[2],
                                                AWKWARD[3], "new\\ \x01one", "sub/new\xff"};

TEST_F(CliCommandRun, ListsExactlyWhatTheCommandChanged) {
    const std::vector<std::string>& names = CHANGED_NAMES;
    const drive::Exit e = run({"--crc", "--null"}, changing_script(), CHANGED_NAMES);
    EXPECT_EQ(e.status, 1) << e.err;
    EXPECT_EQ(e.err, "");
    std::vector<std::string> expected = {
        "CRC/Size\t" + tree_ + AWKWARD[0], "Time\t" + tree_ + AWKWARD[1],
        "CRC\t" + tree_ + AWKWARD[2],      "Deleted\t" + tree_ + AWKWARD[3],
        "New\t" + tree_ + names[4],        "New\t" + tree_ + names[5]};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(null_records(e.out), expected);
    // The data file went with its directory.
    EXPECT_EQ(left_in_temp(), std::vector<std::string>{});

    // The list lines, as compare prints them: the names shown escaped.
    const drive::Exit again = run({}, "rm \"$1\"", {names[4]});
    EXPECT_EQ(again.status, 1) << again.err;
    EXPECT_EQ(again.out, "Deleted: " + display_path(tree_ + names[4]) + "\n");
}

TEST_F(CliCommandRun, TheCommandsStatusIsToldAndNeverReturned) {
    const struct {
        const char* script;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"true", 0, "", ""},
        {"exit 3", 0, "", "korvalin-cli: sh exited with 3\n"},
        // A failed install's leftovers are still listed.
        {"printf x > \"$1\"; exit 3", 1, "New: " + tree_ + "left\n",
         "korvalin-cli: sh exited with 3\n"},
        {"printf x > \"$1\"; kill -KILL $$", 1, "New: " + tree_ + "left\n",
         "korvalin-cli: sh killed by SIGKILL\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        unlink((tree_ + "left").c_str());
        const drive::Exit e = run({}, c.script, {"left"});
        EXPECT_EQ(e.status, c.status) << e.err;
        EXPECT_EQ(e.out, c.out);
        EXPECT_EQ(e.err, c.err);
        EXPECT_EQ(left_in_temp(), std::vector<std::string>{});
    }
}

TEST_F(CliCommandRun, ACommandThatCannotBeStartedIsNotCompared) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "--keep" : "the run's own data file");
        std::vector<std::string> args = {"run"};
        if (keep)
            args.insert(args.end(), {"--keep", root + "/kept.use"});
        args.insert(args.end(), {tree_, "--", root + "/no such command", "arg"});
        const drive::Exit e = cli(args);
        EXPECT_EQ(e.status, 2);
        EXPECT_EQ(e.out, "");
        EXPECT_EQ(e.err, "korvalin-cli: " + root +
                             "/no such command: cannot be run: No such file or directory\n");
        EXPECT_EQ(left_in_temp(), std::vector<std::string>{});
        EXPECT_NE(access((root + "/kept.use").c_str(), F_OK), 0);
    }
}

TEST_F(CliCommandRun, KeepsTheDataFileWhereAsked) {
    const std::string kept = root + "/kept.use";
    drive::Exit e = run({"--keep", kept}, "rm \"$1\"", {"sub/c.txt"});
    EXPECT_EQ(e.status, 1) << e.err;
    EXPECT_EQ(e.out, "Deleted: " + tree_ + "sub/c.txt\n");
    // It is the data file of the tree as it was.
    e = cli({"compare", kept});
    EXPECT_EQ(e.status, 1) << e.err;
    EXPECT_EQ(e.out, "Deleted: " + tree_ + "sub/c.txt\n");

    // An existing one is replaced only with --force.
    e = run({"--keep", kept}, "true");
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.err, "korvalin-cli: " + kept + ": exists, and is replaced only with --force\n");
    e = run({"--force", "--keep=" + kept}, "true");
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(cli({"compare", kept}).status, 0);
}

// With the tool's temporary directory inside the tree, the data file and its
// directory are recorded, and the comparison passes over the data file by
// its device and inode, as over its changes file.
TEST_F(CliCommandRun, ItsOwnDataFileInTheTreeIsNoChange) {
    const std::string temp = tree_ + "tmp";
    mkdir(temp.c_str(), 0700);
    drive::DriveOptions options;
    options.env = {{"TEMP", temp}};
    drive::Exit e = run({"--crc"}, "true", {}, options);
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(e.out, "");
    e = run({}, "printf x > \"$1\"", {"tmp/before.use"}, options);
    EXPECT_EQ(e.status, 1) << e.err;
    EXPECT_EQ(e.out, "New: " + tree_ + "tmp/before.use\n");
    EXPECT_EQ(listing_order(temp), std::vector<std::string>{"before.use"});
}

// A Ctrl-C at the terminal goes to the whole foreground job: the command
// ends by it, and the tool, which waits as a shell does, still compares.
TEST_F(CliCommandRun, ACtrlCDuringTheCommandEndsTheCommandOnly) {
    drive::DriveOptions options;
    options.own_process_group = true;
    const drive::Exit e =
        run({}, "printf x > \"$1\"; kill -INT 0; exec sleep 10", {"new"}, options);
    EXPECT_EQ(e.status, 1) << e.err;
    EXPECT_EQ(e.out, "New: " + tree_ + "new\n");
    EXPECT_EQ(e.err, "korvalin-cli: sh killed by SIGINT\n");
    EXPECT_EQ(left_in_temp(), std::vector<std::string>{});
}

// SIGTERM to the tool while the command runs is passed on to it; the tool
// then stops, as SIGTERM stops it at any time, and makes no comparison.
TEST_F(CliCommandRun, SigtermDuringTheCommandIsPassedOnAndStopsTheTool) {
    const drive::Exit e = run({}, "printf x > \"$1\"; kill -TERM $PPID; exec sleep 10", {"new"});
    EXPECT_EQ(e.status, 128 + SIGTERM);
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(e.err, "korvalin-cli: sh killed by SIGTERM\n");
    EXPECT_EQ(left_in_temp(), std::vector<std::string>{});
}

// With --null the tool's standard output holds its records only: the
// command's output goes to standard error.
TEST_F(CliCommandRun, MachineOutputKeepsTheCommandsOutputApart) {
    drive::Exit e = run({"--null"}, "echo said; echo warned >&2; printf x > \"$1\"", {"new"});
    EXPECT_EQ(e.status, 1) << e.err;
    EXPECT_EQ(e.out, std::string("New\t") + tree_ + "new" + '\0');
    EXPECT_EQ(e.err, "said\nwarned\n");
    e = run({}, "echo said; rm \"$1\"", {"new"});
    EXPECT_EQ(e.out, "said\nDeleted: " + tree_ + "new\n");
}

// What jq makes of --json output in file: for each line its fields joined
// by NUL bytes, "-" for a field that is not there, a NUL after each record.
std::vector<std::string> jq_records(const std::string& file) {
    const std::string filter =
        R"(def v: (.size // "-"), (.dos_time // "-"), (.dos_date // "-"), (.crc // "-"), )"
        R"((.mtime // "-"); .kind, (.path // "-"), .path_escaped, (.checks | join(",")), )"
        R"((.before // {} | v), (.after // {} | v))";
    FILE* jq = popen(("jq -j '" + filter + R"( | tostring | . + "\u0000"' )" + file).c_str(), "r");
    std::string out;
    char block[4096];
    for (size_t n; jq && (n = fread(block, 1, sizeof block, jq)) > 0;)
        out.append(block, n);
    EXPECT_TRUE(jq && pclose(jq) == 0) << "jq failed on " << read_file(file);
    std::vector<std::string> records;
    std::string record;
    int fields = 0;
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\0', at);
        record.append(out, at, end - at).push_back('|');
        at = end + 1;
        if (++fields == 14) {
            records.push_back(record);
            record.clear();
            fields = 0;
        }
    }
    std::sort(records.begin(), records.end());
    return records;
}

// A file's values as the data file or the tree has them, the way jq_records
// shows them: size, DOS time, DOS date, crc and mtime in UTC.
std::string values_field(int64_t size, time_t mtime, const std::string& crc) {
    struct tm t {};
    gmtime_r(&mtime, &t);
    const unsigned time = t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2;
    const unsigned date = (t.tm_year - 80) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday;
    // The DOS time holds even seconds.
    t.tm_sec -= t.tm_sec % 2;
    char iso[64];
    strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%S+00:00", &t);
    return std::to_string(size) + "|" + std::to_string(time) + "|" + std::to_string(date) + "|" +
           crc + "|" + iso + "|";
}

// The tree's file now.
std::string tree_values(const std::string& path, bool with_crc) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    const std::string data = read_file(path);
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    return values_field(st.st_size, st.st_mtime, with_crc ? std::to_string(crc) : "-");
}

// The data file's entry for path, with its crc: crc time date size.
std::string recorded_values(const std::string& data_file, const std::string& path) {
    for (const std::string& line : crlf_lines(read_file(data_file))) {
        std::istringstream fields(line);
        std::string escaped;
        uint64_t crc = 0;
        unsigned time = 0, date = 0;
        int64_t size = 0;
        if (!(fields >> escaped >> crc >> time >> date >> size) || unescape_path(escaped) != path)
            continue;
        char iso[64];
        snprintf(iso, sizeof iso, "%04u-%02u-%02uT%02u:%02u:%02u+00:00", 1980 + (date >> 9),
                 (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2);
        return std::to_string(size) + "|" + std::to_string(time) + "|" + std::to_string(date) +
               "|" + std::to_string(crc) + "|" + iso + "|";
    }
    ADD_FAILURE() << display_path(path) << " is not in the data file";
    return "";
}

TEST_F(CliCommandRun, JsonLinesHoldTheValuesOfTheDataFileAndOfTheTree) {
    const std::string kept = root + "/kept.use";
    const drive::Exit e =
        run({"--crc", "--json", "--keep", kept}, changing_script(), CHANGED_NAMES);
    EXPECT_EQ(e.status, 1) << e.err;
    EXPECT_EQ(e.err, "");
    const std::string out = root + "/out.json";
    drive::write_file(out, e.out);

    const auto path = [this](const std::string& name) { return tree_ + name; };
    // "path" only where the name is UTF-8; the escaped form always, as pure
    // UTF-8.
    const auto names = [&](const std::string& name, const char* escaped) {
        const std::string full = path(name);
        const bool utf8 = name.find('\xff') == std::string::npos;
        return (utf8 ? full : "-") + "|" + escape_path(tree_) + escaped + "|";
    };
    const std::string none = "-|-|-|-|-|";
    std::vector<std::string> expected = {
        "changed|" + names(AWKWARD[0], "sp\\040ace") + "crc,size|" +
            recorded_values(kept, path(AWKWARD[0])) + tree_values(path(AWKWARD[0]), true),
        "changed|" + names(AWKWARD[1], "t\\011ab") + "time|" +
            recorded_values(kept, path(AWKWARD[1])) + tree_values(path(AWKWARD[1]), true),
        "changed|" + names(AWKWARD[2], "two\\012lines") + "crc|" +
            recorded_values(kept, path(AWKWARD[2])) + tree_values(path(AWKWARD[2]), true),
        "deleted|" + names(AWKWARD[3], "back\\134slash") + "|" +
            recorded_values(kept, path(AWKWARD[3])) + none,
        "new|" + names(CHANGED_NAMES[4], "new\\134\\040\\001one") + "|" + none +
            tree_values(path(CHANGED_NAMES[4]), false),
        "new|" + names(CHANGED_NAMES[5], "sub/new\\377") + "|" + none +
            tree_values(path(CHANGED_NAMES[5]), false),
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(jq_records(out), expected);

    // compare --json on the kept file gives the same lines.
    const drive::Exit again = cli({"compare", "--json", kept});
    EXPECT_EQ(again.status, 1) << again.err;
    EXPECT_EQ(again.out, e.out);
}

// A fixture of known counts: the summary's table at each depth, with the
// command's output on standard error.
TEST_F(CliCommandRun, TheSummaryCountsTheChangesByFolder) {
    mkdir((tree_ + "sub/deep").c_str(), 0755);
    mkdir((tree_ + "sub/deep/er").c_str(), 0755);
    make_file(tree_ + "sub/deep/er/old", "0123456789", T0);
    const std::string script = "echo said; rm \"$1\" \"$2\"; printf 12345678 > \"$3\"; "
                               "printf abc > \"$4\"; printf abcd > \"$5\"; printf z > \"$6\"; "
                               "printf xy > \"$7\"; touch -d @" +
                               std::to_string(T0) + " \"$7\"";
    const std::vector<std::string> names = {AWKWARD[0],    "sub/deep/er/old", AWKWARD[1], "sub/n1",
                                            "sub/deep/n2", "sub/deep/er/n3",  "sub/c.txt"};
    const std::string kept = root + "/kept.use";
    const std::string heading = "     new  deleted  changed          bytes  folder\n";
    const drive::Exit e = run({"--summary", "--keep", kept}, script, names);
    EXPECT_EQ(e.status, 1) << e.err;
    EXPECT_EQ(e.err, "said\n");
    EXPECT_EQ(e.out, heading + "       2        1        0             15  " + tree_ +
                         "sub/deep/\n"
                         "       0        1        1              8  " +
                         tree_ +
                         "\n"
                         "       1        0        1              6  " +
                         tree_ +
                         "sub/\n"
                         "       3        2        2             29  total, 3 folders\n");

    drive::Exit again = cli({"compare", "--summary", "--summary-depth", "1", kept});
    EXPECT_EQ(again.status, 1) << again.err;
    EXPECT_EQ(again.out, heading + "       3        1        1             21  " + tree_ +
                             "sub/\n"
                             "       0        1        1              8  " +
                             tree_ +
                             "\n"
                             "       3        2        2             29  total, 2 folders\n");
    again = cli({"compare", "--summary", "--summary-depth=0", kept});
    EXPECT_EQ(again.out, heading + "       3        2        2             29  " + tree_ +
                             "\n"
                             "       3        2        2             29  total, 1 folder\n");
}

} // namespace
