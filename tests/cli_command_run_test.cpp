// korvalin-cli run: what a command did to a tree, between a recording and a
// comparison, with the command's own status told and never returned.
#include "tests/program_test.h"
#include "text/display_path.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST_F(CliCommandRun, ListsExactlyWhatTheCommandChanged) {
    // One name of each kind of change: longer, touched, same size and time
    // with other contents, deleted, new.
    const std::string script =
        "printf ' and more' >> \"$1\"; touch -d @" + std::to_string(T0) + " \"$1\"; touch -d @" +
        std::to_string(T0 + 3600) + " \"$2\"; printf ALPHA > \"$3\"; " + "touch -d @" +
        std::to_string(T0) + " \"$3\"; rm \"$4\"; " + "printf new > \"$5\"; printf new > \"$6\"";
    const std::vector<std::string> names = {AWKWARD[0], AWKWARD[1],      AWKWARD[2],
                                            AWKWARD[3], "new\\ \x01one", "sub/new\xff"};
    const drive::Exit e = run({"--crc", "--null"}, script, names);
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
    const drive::Exit e = run({}, "printf x > \"$1\"; kill -INT 0; sleep 10", {"new"}, options);
    EXPECT_EQ(e.status, 1) << e.err;
    EXPECT_EQ(e.out, "New: " + tree_ + "new\n");
    EXPECT_EQ(e.err, "korvalin-cli: sh killed by SIGINT\n");
    EXPECT_EQ(left_in_temp(), std::vector<std::string>{});
}

// SIGTERM to the tool while the command runs is passed on to it; the tool
// then stops, as SIGTERM stops it at any time, and makes no comparison.
TEST_F(CliCommandRun, SigtermDuringTheCommandIsPassedOnAndStopsTheTool) {
    const drive::Exit e = run({}, "printf x > \"$1\"; kill -TERM $PPID; sleep 10", {"new"});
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

} // namespace
