// The read-ahead beneath the walk changes nothing the user sees: the same
// scripted sessions at 1, 2 and 8 threads give the same transcripts (status
// lines, pump steps, where a `wait N` cancel lands, message boxes), the same
// data files and the same results, on a tree of awkward names, a chain deeper
// than PATH_MAX, large files read in pieces, sparse files, a data file inside
// the tree and what cannot be read; and korvalin-cli the same outputs under
// any open-file limit, however few descriptors it leaves.
#include "tests/program_test.h"
#include "tests/sparse_files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const THREAD_COUNTS[] = {"1", "2", "8"};

// How the sessions run: at each thread count, and at 8 threads read ahead as
// on a file system where each call is a round trip (where a subdirectory is
// stat'ed by its opening ahead).
struct Mode {
    const char* threads;
    const char* round_trips;
    std::string what() const {
        return std::string(threads) + " threads" + (round_trips[0] == '1' ? ", round trips" : "");
    }
};
const Mode MODES[] = {{"1", "0"}, {"2", "0"}, {"8", "0"}, {"8", "1"}};

// A file of size bytes that differ from block to block.
void make_sized_file(const std::string& path, size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed) ^ (i >> 12));
    make_file(path, bytes, 1700000000);
}

// The first line where two data files differ, both ways, or "".
std::string first_difference(const std::string& a, const std::string& b) {
    const std::vector<std::string> lines_a = crlf_lines(a);
    const std::vector<std::string> lines_b = crlf_lines(b);
    for (size_t i = 0; i < std::max(lines_a.size(), lines_b.size()); ++i) {
        const std::string line_a = i < lines_a.size() ? lines_a[i] : "(none)";
        const std::string line_b = i < lines_b.size() ? lines_b[i] : "(none)";
        if (line_a != line_b)
            return "line " + std::to_string(i + 1) + ": " + line_a + " | " + line_b;
    }
    return "";
}

// A data file as two sessions at different moments can agree on it: without
// the stamp line, and without the time and date of the data file's own entry
// (it was written at the session's start).
std::string comparable(const std::string& bytes, const std::string& data) {
    std::string kept;
    size_t number = 0;
    for (const std::string& line : crlf_lines(bytes)) {
        if (++number == 2)
            continue;
        if (line.rfind(data + " ", 0) == 0) {
            std::vector<std::string> fields;
            for (size_t at = data.size() + 1; at <= line.size();) {
                const size_t end = std::min(line.find(' ', at), line.size());
                fields.push_back(line.substr(at, end - at));
                at = end + 1;
            }
            kept += data + " crc " + fields.front() + " size " + fields.back() + "\n";
            continue;
        }
        kept += line + "\n";
    }
    return kept;
}

class ThreadCounts : public ProgramTest {
  protected:
    // The tree every session walks.
    void make_tree() {
        const std::string t = tree_;
        make_file(t + "plain.txt", "plain", 1600000000);
        make_file(t + ".hidden", "dot file", 1600000000);
        make_file(t + "with space\tand tab", "ws");
        make_file(t + "line\nend", "nl");
        make_file(t + "back\\slash", "bs");
        make_file(t + "ctl\x01\x7f", "ctl");
        make_file(t + "caf\xc3\xa9 \xc2\x85", "utf-8 and a C1 control");
        make_file(t + "bad\xff\xfe", "not UTF-8");
        make_file(t + "~_-FEM-_", "the changes file's name");
        symlink("plain.txt", (t + "link").c_str());
        mkfifo((t + "fifo").c_str(), 0644);
        // Large files: across pieces, a piece's end, one block short.
        const size_t piece = 16 * 1024 * 1024;
        make_sized_file(t + "big-3-pieces", 2 * piece + 12345, 1);
        make_sized_file(t + "big-2-pieces", 2 * piece, 2);
        make_sized_file(t + "almost-2", 2 * piece - 1, 3);
        // Sparse files, their holes folded without being read: data across a
        // piece's end and a block's, a hole at the end; and no data at all.
        using drive::GIB;
        using drive::MIB;
        drive::write_layout(
            t + "sparse", {"",
                           {{5, 100}, {piece - 4096, 8192}, {40 * MIB + 1, 2 * MIB}, {3 * GIB, 10}},
                           100 * GIB});
        drive::write_layout(t + "all hole", {"", {}, 1024 * GIB});
        // A directory of many entries: several buffers of the listing, each
        // stat'ed in pieces on several workers, with subdirectories, links
        // and a FIFO among the files for the pieces to pass over or enter.
        mkdir((t + "many").c_str(), 0755);
        for (int i = 0; i < 3000; ++i) {
            const std::string entry = t + "many/entry number " + std::to_string(i);
            if (i % 97 == 0) {
                mkdir(entry.c_str(), 0755);
                make_file(entry + "/inside", std::to_string(i));
            } else if (i % 89 == 0) {
                symlink("entry number 1", entry.c_str());
            } else if (i == 1500) {
                mkfifo(entry.c_str(), 0644);
            } else {
                make_file(entry, std::to_string(i));
            }
        }
        // Sibling directories with files between them, and empty ones.
        for (int d = 0; d < 12; ++d) {
            const std::string dir = t + "d" + std::to_string(d) + "/";
            mkdir(dir.c_str(), 0755);
            for (int f = 0; f < d; ++f)
                make_file(dir + "f" + std::to_string(f),
                          std::string(static_cast<size_t>(f) * 1000, 'x'));
            mkdir((dir + "empty").c_str(), 0755);
        }
        // A chain deeper than PATH_MAX, with a file at every level.
        int fd = open(t.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 0; level < 120; ++level) {
            const std::string name = "level " + std::to_string(level) + std::string(40, 'y');
            ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0) << strerror(errno);
            const int below = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(fd);
            fd = below;
            const int f = openat(fd, "at level", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_EQ(write(f, name.data(), name.size()), static_cast<ssize_t>(name.size()));
            close(f);
        }
        close(fd);
        // What a plain user cannot read: a directory and a file.
        mkdir((t + "closed").c_str(), 0700);
        make_file(t + "closed/inside", "inside");
        make_file(t + "unreadable", "secret");
        chmod((t + "unreadable").c_str(), 0600);
    }

    // korvalin-drive on script in mode, as user; the exit.
    drive::Exit session(const std::string& script, const Mode& mode, long user = -1) {
        drive::DriveOptions options;
        options.env = {{"KORVALIN_THREADS", mode.threads},
                       {"KORVALIN_ROUND_TRIPS", mode.round_trips}};
        options.user = user;
        return drive(script, options);
    }

    // Runs at every thread count the first of scripts that runs through
    // without threads (which questions come after a cancel depends on where
    // it lands); the transcripts and the data file at data (but for its stamp
    // line) must be the same each time.
    void same_sessions(const std::string& name, const std::vector<std::string>& scripts,
                       const std::string& data, long user = -1) {
        std::string first_transcript;
        std::string first_data;
        std::string script;
        // Each session starts from the same settings, which the one before saved.
        const std::string settings = read_file(settings_file());
        for (const Mode& mode : MODES) {
            drive::write_file(settings_file(), settings);
            drive::Exit exit;
            if (script.empty()) {
                for (const std::string& candidate : scripts) {
                    drive::write_file(settings_file(), settings);
                    exit = session(candidate, mode, user);
                    if (exit.status == 0) {
                        script = candidate;
                        break;
                    }
                }
                ASSERT_FALSE(script.empty()) << name << ": no script fits\n" << exit.err;
            } else {
                exit = session(script, mode, user);
            }
            EXPECT_EQ(exit.status, 0) << name << " at " << mode.what() << ": " << exit.err;
            const std::string bytes = data.empty() ? "" : comparable(read_file(data), data);
            if (&mode == &MODES[0]) {
                first_transcript = exit.out;
                first_data = bytes;
                continue;
            }
            EXPECT_EQ(exit.out, first_transcript) << name << " at " << mode.what();
            EXPECT_EQ(first_difference(bytes, first_data), "") << name << " at " << mode.what();
        }
    }
};

// A tmpfs mounted on path for as long as it lives, where the tests run as
// root; the walks do not cross into it.
struct MountedTmpfs {
    std::string path;
    bool mounted;
    explicit MountedTmpfs(const std::string& at)
        : path(at), mounted(geteuid() == 0 && mkdir(at.c_str(), 0755) == 0 &&
                            mount("none", at.c_str(), "tmpfs", 0, "size=1m") == 0) {}
    ~MountedTmpfs() {
        if (mounted)
            umount2(path.c_str(), MNT_DETACH);
    }
};

TEST_F(ThreadCounts, RecordingsAndComparisonsAreTheSameAtEveryThreadCount) {
    make_tree();
    const MountedTmpfs other_device(tree_ + "d4/mounted");
    if (other_device.mounted)
        make_file(other_device.path + "/on another device", "not walked");
    // The data file lies inside the tree: each session records it with the
    // size it has at the walk's own moment.
    const std::string data = tree_ + "data.use";
    make_file(data, "");
    settings("finishsound=0\ncrcchange=1\nnewfiles=1\ndeletedfiles=1\n");
    // A plain user cannot read the closed directory and the unreadable file:
    // the run tells them at its end.
    const long user = drive::as_plain_user(root);
    chmod((tree_ + "closed").c_str(), 0);
    chmod((tree_ + "unreadable").c_str(), 0);
    const std::string record = "press 109\nanswer IDYES\npick " + data + "\nanswer IDOK\n";
    same_sessions("record with CRC", {record + "answer IDOK\npress 111\n"}, data, user);
    EXPECT_NE(read_file(data).find("data.use"), std::string::npos);
    EXPECT_NE(read_file(data).find("level\\040119"), std::string::npos);
    EXPECT_EQ(read_file(data).find("on\\040another"), std::string::npos);
    // Cancels landing on the entries, inside the large files' CRCs and deep in
    // the chain; the gaps met before the cancel are told after it.
    for (int step : {3, 40, 75, 400, 3100, 3180}) {
        const std::string cancel =
            record + "wait " + std::to_string(step) + "\npress 109\nanswer IDOK\n";
        same_sessions("record cancelled at step " + std::to_string(step),
                      {cancel + "press 111\n", cancel + "answer IDOK\npress 111\n"}, data, user);
    }
    // Recorded whole once more, then changed: other contents under the same
    // size and time, a new file, a deleted one.
    ASSERT_EQ(session(record + "answer IDOK\npress 111\n", MODES[0], user).status, 0);
    make_sized_file(tree_ + "big-3-pieces", 2 * 16 * 1024 * 1024 + 12345, 9);
    make_file(tree_ + "d5/new file", "new");
    unlink((tree_ + "d3/f1").c_str());
    const std::string compare = "press 110\npick " + data + "\n";
    same_sessions("compare with CRC", {compare + "answer IDOK\npress 104\npress 111\n"}, "", user);
    for (int step : {5, 60, 3150}) {
        const std::string cancel = compare + "wait " + std::to_string(step) + "\npress 110\n";
        same_sessions("compare cancelled at step " + std::to_string(step),
                      {cancel + "press 104\npress 111\n", cancel + "answer IDOK\npress 111\n",
                       cancel + "answer IDOK\npress 104\npress 111\n",
                       cancel + "answer IDOK\nanswer IDOK\npress 111\n"},
                      "", user);
    }
}

TEST_F(ThreadCounts, ADirectoryLargerThanTheReadAheadWindowIsListedWhole) {
    // More entries than the workers list ahead of the walk at once.
    mkdir((tree_ + "huge").c_str(), 0755);
    for (int i = 0; i < 70000; ++i) {
        const int fd = open((tree_ + "huge/" + std::to_string(i)).c_str(),
                            O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << strerror(errno);
        close(fd);
    }
    make_file(tree_ + "zz-after", "after");
    settings("finishsound=0\ncrcchange=0\n");
    const std::string data = root + "/data.use";
    make_file(data, "");
    same_sessions("record", {"press 109\npick " + data + "\nanswer IDOK\npress 111\n"}, data);
    const std::string bytes = read_file(data);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 4 + 70001);
}

// korvalin-cli under limit open files, of which inherited are open already
// besides standard input, output and error.
struct DescriptorLimit {
    long limit;
    long inherited;
};

std::string limit_name(const DescriptorLimit& limit) {
    return "ulimit -n " + std::to_string(limit.limit) +
           (limit.inherited ? ", " + std::to_string(limit.inherited) + " inherited" : "");
}

// The outputs of a korvalin-cli run that must not depend on the threads; the
// directory a comparison makes for its changes file has a name of each run's
// own.
std::string outputs(const drive::Exit& exit) {
    std::string err = exit.err;
    const std::string temp = "/korvalin-cli.";
    for (size_t at = err.find(temp); at != std::string::npos; at = err.find(temp, at + 1))
        err.replace(at + temp.size(), 6, "XXXXXX");
    return "exit " + std::to_string(exit.status) + "\nout:\n" + exit.out + "err:\n" + err;
}

TEST_F(ThreadCounts, RecordingsAndComparisonsAreTheSameAtEveryThreadCountUnderAnyOpenFileLimit) {
    // 200 directories: 130 side by side with two files each, and a chain of
    // 70 deeper than any limit below, with a file at every level.
    for (int d = 0; d < 130; ++d) {
        const std::string dir = tree_ + "side " + std::to_string(d) + "/";
        mkdir(dir.c_str(), 0755);
        make_file(dir + "one", "one " + std::to_string(d), 1600000000);
        make_file(dir + "two", "two " + std::to_string(d), 1600000000);
    }
    std::string level = tree_;
    std::string changed;
    for (int depth = 0; depth < 70; ++depth) {
        level += "c" + std::to_string(depth) + "/";
        mkdir(level.c_str(), 0755);
        make_file(level + "at level", "level " + std::to_string(depth), 1600000000);
        if (depth == 60)
            changed = level + "at level";
    }
    make_file(tree_ + "top", "top", 1600000000);
    const size_t files = 130 * 2 + 70 + 1;

    std::vector<DescriptorLimit> limits;
    for (long limit = 5; limit <= 64; ++limit)
        limits.push_back({limit, 0});
    // A usual limit with most of it taken by what the parent left open: from
    // too few to list the tree to enough for the read-ahead.
    for (long inherited : {1019, 1016, 1012, 1000, 980, 960})
        limits.push_back({1024, inherited});

    // What korvalin-cli with args gives at each thread count, the same as at
    // the first, checked by each: its exit, its output and the data file but
    // for its stamp line. The runs go at once, each with a data file of its
    // own where DATA stands in args.
    const auto data = [&](const char* threads) { return root + "/data " + threads + ".use"; };
    const auto same_runs = [&](const std::vector<std::string>& args, const DescriptorLimit& limit,
                               const std::function<void(const char*, const std::string&)>& check) {
        std::vector<drive::Child> children;
        for (const char* threads : THREAD_COUNTS) {
            drive::DriveOptions options;
            options.env = {{"KORVALIN_THREADS", threads}};
            options.open_file_limit = limit.limit;
            options.inherited_descriptors = limit.inherited;
            std::vector<std::string> argv = {"korvalin-cli"};
            for (const std::string& arg : args)
                argv.push_back(arg == "DATA" ? data(threads) : arg);
            children.push_back(start_child(KORVALIN_CLI, argv, options));
        }
        std::string first;
        for (size_t t = 0; t < children.size(); ++t) {
            const char* threads = THREAD_COUNTS[t];
            std::string got = outputs(wait_drive(children[t]));
            for (size_t at; (at = got.find(data(threads))) != std::string::npos;)
                got.replace(at, data(threads).size(), "DATA");
            const std::vector<std::string> lines = crlf_lines(read_file(data(threads)));
            got += "data file:\n";
            for (size_t i = 0; i < lines.size(); ++i)
                if (i != 1)
                    got += lines[i] + "\n";
            SCOPED_TRACE(args[0] + ", " + limit_name(limit) + ", " + threads + " threads");
            if (t == 0)
                first = got;
            EXPECT_EQ(got, first);
            check(threads, got);
        }
    };

    // Where the walk alone has room for a directory, the one below it and a
    // file, as at these limits, nothing is left out: the runs of the fault
    // found at them.
    const auto whole = [](const DescriptorLimit& limit, std::initializer_list<long> limits) {
        return !limit.inherited &&
               std::find(limits.begin(), limits.end(), limit.limit) != limits.end();
    };
    for (const DescriptorLimit& limit : limits)
        same_runs({"record", "--crc", "--force", tree_, "DATA"}, limit,
                  [&](const char* threads, const std::string& got) {
                      // Four lines of header, one per file.
                      if (whole(limit, {8, 64})) {
                          EXPECT_EQ(got.rfind("exit 0\nout:\nerr:\ndata file:\n", 0), 0u) << got;
                          const std::string bytes = read_file(data(threads));
                          EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 4 + files);
                      }
                  });

    // The comparison with one file changed under the same size and time, found
    // by its CRC only; recorded without a limit.
    same_runs({"record", "--crc", "--force", tree_, "DATA"}, {-1, 0},
              [](const char*, const std::string&) {});
    make_file(changed, "LEVEL 60", 1600000000);
    for (const DescriptorLimit& limit : limits)
        same_runs({"compare", "DATA"}, limit, [&](const char*, const std::string& got) {
            if (whole(limit, {10, 64}) || (limit.limit == 1024 && limit.inherited == 1012)) {
                EXPECT_EQ(got.substr(0, got.find("data file:")),
                          "exit 1\nout:\nCRC: " + changed + "\nerr:\n");
            }
        });
}

// The threads of this process, the test's own included.
size_t thread_count_now() {
    size_t count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(tasks))
            count += e->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}

TEST_F(ThreadCounts, NoWorkerOutlivesARunCancelledOrNot) {
    for (int i = 0; i < 40; ++i)
        make_sized_file(tree_ + "file" + std::to_string(i), 3 * 1024 * 1024 + 17 * i, i);
    settings("finishsound=0\ncrcchange=1\nnewfiles=1\n");
    setenv("KORVALIN_THREADS", "8", 1);
    const std::string data = root + "/data.use";
    const std::string record = "press 109\nanswer IDYES\npick " + data + "\n";
    // Counted after a first run: a sanitizer starts a thread of its own with
    // the first thread the program starts.
    run(record + "press 111\n");
    const size_t before = thread_count_now();
    // Cancelled inside the files' CRCs, with work queued ahead; then whole.
    run(record + "answer IDOK\nwait 20\npress 109\nanswer IDOK\npress 111\n");
    EXPECT_EQ(thread_count_now(), before);
    run(record + "answer IDOK\npress 111\n");
    EXPECT_EQ(thread_count_now(), before);
    run("press 110\npick " + data + "\nwait 10\npress 110\nanswer IDOK\npress 111\n");
    EXPECT_EQ(thread_count_now(), before);
}

} // namespace
