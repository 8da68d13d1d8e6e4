// The recording walk against trees that try to lead it astray: a directory
// swapped for a link between its listing and its opening, a tree deeper than
// the open-file limit, paths longer than the system takes.
#include "common/globals.h"
#include "compare/changes_file.h"
#include "compare/recorded_index.h"
#include "platform/platform.h"
#include "platform/scripted/scripted_backend.h"
#include "record/data_file.h"
#include "resources/resources.h"
#include "tests/program_test.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes the chain of directories names below top, by descriptors so that the
// path may grow past PATH_MAX; in each, the files of files_per_level (each
// holding its name), and at the bottom also the file bottom holding "abc".
// Returns the full path of the deepest directory, ending with "/".
std::string make_deep_tree(const std::string& top, const std::vector<std::string>& names,
                           const std::vector<std::string>& files_per_level,
                           const std::string& bottom = "") {
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string path = top;
    for (size_t level = 0; level <= names.size(); ++level) {
        if (level == names.size() && !bottom.empty()) {
            const int f =
                openat(fd, bottom.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            EXPECT_EQ(write(f, "abc", 3), 3) << strerror(errno);
            close(f);
        }
        for (const std::string& file : files_per_level) {
            const int f = openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            EXPECT_GE(f, 0) << strerror(errno);
            EXPECT_EQ(write(f, file.data(), file.size()), static_cast<ssize_t>(file.size()));
            close(f);
        }
        if (level == names.size())
            break;
        EXPECT_EQ(mkdirat(fd, names[level].c_str(), 0755), 0) << strerror(errno);
        const int below = openat(fd, names[level].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = below;
        path += names[level] + "/";
    }
    close(fd);
    return path;
}

// A name of 200 bytes, each one that the data file writes escaped.
std::string awkward_name(size_t level) {
    static const char AWKWARD[] = {' ', '\t', '\n', '\\', '\x01', '\x7f', '\r', '\v'};
    std::string name;
    for (size_t i = 0; i < 200; ++i)
        name += AWKWARD[(i + level) % sizeof AWKWARD];
    return name;
}

// The data file without its stamp line, which differs from run to run.
std::string without_stamp(const std::string& bytes) {
    const size_t first = bytes.find('\n');
    const size_t second = bytes.find('\n', first + 1);
    return bytes.substr(0, first + 1) + bytes.substr(second + 1);
}

// The recording with CRCs into data_file, as the user answers it.
std::string record_script(const std::string& data_file) {
    return "press 109\nanswer IDYES\npick " + data_file + "\npress 111\n";
}

// Whether a transcript shows a warning after the run: a gap, a failed write.
bool warned(const std::string& transcript) {
    return transcript.find("msgbox \"Not all") != std::string::npos ||
           transcript.find("msgbox \"Datafile") != std::string::npos;
}

// Each case at 1, 2 and 8 threads: the read-ahead keeps the walk's rules.
class RecordWalk : public ProgramTest, public testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        setenv("KORVALIN_THREADS", GetParam(), 1);
        settings("finishsound=0\ncrcchange=1\n");
        secret_ = root + "/secret/";
    }

    // The start directory lists one entry, the directory sub; outside the
    // tree lies a directory that only its owner may read.
    void make_swap_tree() {
        mkdir((tree_ + "sub").c_str(), 0755);
        make_file(tree_ + "sub/own.txt", "own");
        mkdir(secret_.c_str(), 0700);
        make_file(secret_ + "shadow", "root only");
    }
    // Moves sub away and puts a link to the secret directory in its place.
    std::function<void()> swap_sub_for_link() {
        return [this] {
            swapped_ = rename((tree_ + "sub").c_str(), (root + "/moved").c_str()) == 0 &&
                       symlink(secret_.c_str(), (tree_ + "sub").c_str()) == 0;
        };
    }

    std::string secret_; // root + "/secret/"
    bool swapped_ = false;
};

// A backend that changes the tree at one step of the message pump while a run
// of the given kind goes on.
class ChangingBackend : public scripted::ScriptedBackend {
  public:
    ChangingBackend(const std::string& script, int16_t run, int at_step,
                    std::function<void()> change)
        : ScriptedBackend(scripted::parse_script(script), nullptr), run_(run), at_step_(at_step),
          change_(std::move(change)) {}

    void poll_input() override {
        if (RunState == run_ && ++steps_ == at_step_)
            change_();
        ScriptedBackend::poll_input();
    }

  private:
    int16_t run_;
    int at_step_;
    int steps_ = 0;
    std::function<void()> change_;
};

// The lines the results list was given.
std::vector<std::string> list_lines(const std::string& transcript) {
    std::vector<std::string> lines;
    for (const std::string& line : drive::lines_of(transcript))
        if (line.rfind("list DIALOG_3 101 add ", 0) == 0)
            lines.push_back(line);
    return lines;
}

// The deepest directory of the chain names below top, opened level by level.
int open_deep(const std::string& top, const std::vector<std::string>& names) {
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& name : names) {
        const int below = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = below;
    }
    return fd;
}

TEST_P(RecordWalk, DirectorySwappedForALinkAfterItsListingIsNotFollowed) {
    // The start directory lists one entry, sub. The walk pumps on entering the
    // start directory (step 1), for the entry sub (step 2) and on entering sub
    // (step 3), then opens it: the swap at step 2 falls between the listing
    // that saw a directory and the opening.
    make_swap_tree();
    const std::string data = root + "/data.use";
    ChangingBackend backend(record_script(data), RUN_RECORDING, 2, swap_sub_for_link());
    const std::string error =
        run_with(backend, [] { WinMain(program_instance(), nullptr, "", 0); });
    ASSERT_EQ(error, "") << drive::joined(backend.transcript());
    ASSERT_TRUE(swapped_);
    DataFileContents contents;
    ASSERT_EQ(read_data_file(data.c_str(), &contents), DataFileRead::ok);
    EXPECT_TRUE(contents.entries.empty()) << contents.entries.at(0).path;
    EXPECT_EQ(read_file(data).find("shadow"), std::string::npos);
    // A link in the listing's place is passed over as any link is: no message.
    EXPECT_FALSE(warned(drive::joined(backend.transcript())));
}

TEST_P(RecordWalk, TreeDeeperThanTheOpenFileLimitIsRecordedWholeInOrder) {
    // 150 levels of 41-byte names: deeper than the limit leaves descriptors
    // for, and longer than PATH_MAX.
    std::vector<std::string> names;
    for (int level = 0; level < 150; ++level)
        names.push_back("level " + std::to_string(level) + std::string(32, 'x'));
    const std::string deepest = make_deep_tree(tree_, names, {"a.txt", "z.txt"});
    ASSERT_GT(deepest.size(), static_cast<size_t>(PATH_MAX));
    const std::string unlimited = root + "/unlimited.use";
    const std::string limited = root + "/limited.use";
    const drive::Exit free = drive(record_script(unlimited));
    ASSERT_EQ(free.status, 0) << free.err;
    drive::DriveOptions options;
    options.open_file_limit = 64;
    const drive::Exit few = drive(record_script(limited), options);
    ASSERT_EQ(few.status, 0) << few.err;
    EXPECT_FALSE(warned(few.out));

    DataFileContents contents;
    ASSERT_EQ(read_data_file(limited.c_str(), &contents), DataFileRead::ok);
    ASSERT_EQ(contents.entries.size(), 2 * (names.size() + 1));
    std::vector<std::string> paths;
    for (const FileEntry& entry : contents.entries)
        paths.push_back(entry.path);
    EXPECT_TRUE(contains(paths, deepest + "a.txt"));
    EXPECT_EQ(without_stamp(read_file(limited)), without_stamp(read_file(unlimited)));
}

TEST_P(RecordWalk, NoDepthOfTreeExhaustsTheStack) {
    // 4,000 levels under a stack of 512 KiB: a call per level would need more.
    const std::vector<std::string> names(4000, "d");
    const std::string deepest = make_deep_tree(tree_, names, {"f"});
    const std::string data = root + "/data.use";
    drive::DriveOptions options;
    options.stack_limit = 512 * 1024;
    const drive::Exit e = drive(record_script(data), options);
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_FALSE(warned(e.out));
    DataFileContents contents;
    ASSERT_EQ(read_data_file(data.c_str(), &contents), DataFileRead::ok);
    EXPECT_EQ(contents.entries.size(), names.size() + 1);
}

TEST_P(RecordWalk, LongEscapedPathReadsBackTheSameInEveryReader) {
    // Every byte of the path below the start directory is written escaped,
    // four bytes for one, and the path is longer than PATH_MAX.
    std::vector<std::string> names;
    for (size_t level = 0; level < 25; ++level)
        names.push_back(awkward_name(level));
    const std::string deepest = make_deep_tree(tree_, names, {}, awkward_name(99));
    make_file(tree_ + "top.txt", "top");
    const std::string path = deepest + awkward_name(99);
    ASSERT_GT(path.size(), static_cast<size_t>(PATH_MAX));

    const std::string data = root + "/data.use";
    const drive::Exit e = drive(record_script(data));
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_FALSE(warned(e.out));
    const std::string bytes = read_file(data);
    ASSERT_GT(bytes.size(), 4 * (path.size() - tree_.size()));

    // The whole-file reader.
    DataFileContents contents;
    ASSERT_EQ(read_data_file(data.c_str(), &contents), DataFileRead::ok);
    std::vector<std::string> paths;
    for (const FileEntry& entry : contents.entries)
        paths.push_back(entry.path);
    ASSERT_TRUE(contains(paths, path));
    ASSERT_EQ(paths.size(), 2u);
    const FileEntry recorded = contents.entries[paths[0] == path ? 0 : 1];
    EXPECT_EQ(recorded.crc, 891568578u); // "abc"
    EXPECT_EQ(recorded.size, 3);

    // The comparison's index, built from the entries as the comparison reads them.
    FILE* stream = fopen(data.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    DataFileHeader header;
    ASSERT_EQ(read_data_file_header(stream, &header), DataFileRead::ok);
    const long first_entry = ftell(stream);
    fclose(stream);
    RecordedIndex index;
    std::string error;
    ASSERT_TRUE(index.build(std::string_view(bytes).substr(static_cast<size_t>(first_entry)),
                            static_cast<uint64_t>(first_entry), 1, false, &error))
        << error;
    uint32_t crc = 0;
    uint16_t time = 0, date = 0;
    int64_t size = 0;
    ASSERT_EQ(index.find(path, &crc, &time, &date, &size), 1);
    EXPECT_EQ(crc, recorded.crc);
    EXPECT_EQ(time, recorded.time);
    EXPECT_EQ(date, recorded.date);
    EXPECT_EQ(size, recorded.size);

    // The paths of the deleted files' pass.
    std::vector<std::string> passed;
    for (size_t i = 0; i < index.entry_count(); ++i) {
        std::string_view one;
        bool found = false;
        ASSERT_TRUE(index.line_path(i, &one, &found));
        passed.emplace_back(one);
    }
    EXPECT_EQ(passed, paths);

    // The changes file, each kind of entry.
    const std::string changes = root + "/changes";
    FILE* out = fopen(changes.c_str(), "wb");
    ASSERT_TRUE(write_changes_header(out, tree_, header.stamp));
    ASSERT_TRUE(write_changed_entry(out, path, check_bit(CHECK_SIZE), {1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(write_new_entry(out, path, 1, 2, 3));
    ASSERT_TRUE(write_deleted_entry(out, path));
    ASSERT_TRUE(close_changes_file(out, &error)) << error;
    const ChangesFileContents read_back = parse_changes_file(drive::read_file(changes));
    EXPECT_FALSE(read_back.incomplete);
    ASSERT_EQ(read_back.entries.size(), 3u);
    for (const ChangesEntry& entry : read_back.entries)
        EXPECT_EQ(entry.path, path);
}

// The comparison walks the same way.
class CompareWalk : public RecordWalk {};

TEST_P(CompareWalk, DirectorySwappedForALinkAfterItsListingIsNotFollowed) {
    make_swap_tree();
    const std::string data = root + "/data.use";
    ASSERT_EQ(drive(record_script(data)).status, 0);
    settings("finishsound=0\nnewfiles=1\ndeletedfiles=1\ncrcchange=1\n");
    // As in the recording: step 2 is the entry sub, listed as a directory.
    ChangingBackend backend("press 110\npick " + data + "\npress 104\npress 111\n", RUN_COMPARING,
                            2, swap_sub_for_link());
    const std::string error =
        run_with(backend, [] { WinMain(program_instance(), nullptr, "", 0); });
    ASSERT_EQ(error, "") << drive::joined(backend.transcript());
    ASSERT_TRUE(swapped_);
    const std::string t = drive::joined(backend.transcript());
    EXPECT_EQ(t.find("shadow"), std::string::npos) << t;
    // The file is not where it was recorded any more.
    EXPECT_EQ(list_lines(t).size(), 1u) << t;
    EXPECT_NE(t.find("own.txt"), std::string::npos);
    EXPECT_FALSE(warned(t));
}

TEST_P(CompareWalk, TreeDeeperThanTheOpenFileLimitIsComparedWhole) {
    std::vector<std::string> names;
    for (int level = 0; level < 150; ++level)
        names.push_back("level " + std::to_string(level) + std::string(32, 'x'));
    const std::string deepest = make_deep_tree(tree_, names, {"a.txt", "z.txt"});
    const std::string data = root + "/data.use";
    ASSERT_EQ(drive(record_script(data)).status, 0);
    // At the bottom, beyond PATH_MAX: one file gone, one grown, one new.
    const int fd = open_deep(tree_, names);
    ASSERT_EQ(unlinkat(fd, "a.txt", 0), 0);
    const int grown = openat(fd, "z.txt", O_WRONLY | O_APPEND);
    ASSERT_EQ(write(grown, "more", 4), 4);
    close(grown);
    close(openat(fd, "new.txt", O_WRONLY | O_CREAT, 0644));
    close(fd);
    settings("finishsound=0\nnewfiles=1\ndeletedfiles=1\nsizechange=1\ncrcchange=0\n");
    const std::string script = "press 110\npick " + data + "\npress 104\npress 111\n";
    const drive::Exit free = drive(script);
    ASSERT_EQ(free.status, 0) << free.err;
    drive::DriveOptions options;
    options.open_file_limit = 64;
    const drive::Exit few = drive(script, options);
    ASSERT_EQ(few.status, 0) << few.err;
    EXPECT_FALSE(warned(few.out));
    const std::vector<std::string> lines = list_lines(few.out);
    EXPECT_EQ(lines, list_lines(free.out));
    ASSERT_EQ(lines.size(), 3u);
    for (const char* name : {"a.txt", "z.txt", "new.txt"})
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) {
                                    return line.find(name) != std::string::npos;
                                }),
                  1)
            << name;
}

INSTANTIATE_TEST_SUITE_P(Threads, RecordWalk, testing::Values("1", "2", "8"));
INSTANTIATE_TEST_SUITE_P(Threads, CompareWalk, testing::Values("1", "2", "8"));

} // namespace
