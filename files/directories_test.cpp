// Directories by path: what counts as one, and a run's private directory
// made new and removed with the file it leaves.
#include "files/directories.h"
#include "tests/scratch.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Directories = drive::ScratchTest;

// Uses lstat, so a link counts as existing even when its target does not.
bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

TEST_F(Directories, ADirectoryOrALinkToOneIsOne) {
    mkdir((dir + "folder").c_str(), 0700);
    write("file", "x");
    // Relative targets are resolved from the folder the link stands in, so these lead to the
    // entries made above.
    symlink("folder", (dir + "to-folder").c_str());
    symlink("file", (dir + "to-file").c_str());
    symlink("nothing", (dir + "dangling").c_str());
    // The expected status follows the point where the lookup stops: "file/x" needs a regular file
    // as a folder and gives ENOTDIR, while "missing/x" and the dangling link end at a name that is
    // not there and give ENOENT.
    const struct {
        const char* name;
        int status;
    } cases[] = {
        {"folder", 0},        {"folder/", 0},        {"to-folder", 0},    {"to-folder/.", 0},
        {"file", ENOTDIR},    {"to-file", ENOTDIR},  {"file/x", ENOTDIR}, {"missing", ENOENT},
        {"dangling", ENOENT}, {"missing/x", ENOENT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(directory_status(dir + c.name), c.status) << c.name;
}

TEST_F(Directories, TheCurrentDirectoryIsAbsolute) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(current_directory(), cwd);
}

// Each private directory is new, the user's alone, and named by the prefix.
TEST_F(Directories, APrivateDirectoryIsNewAndTheUsersAlone) {
    const std::string prefix = dir + "run.";
    std::string first, second;
    int error = 0;
    ASSERT_TRUE(make_private_directory(prefix, &first, &error)) << error;
    // The same prefix again must give another name, as the first directory still stands.
    ASSERT_TRUE(make_private_directory(prefix, &second, &error)) << error;
    EXPECT_NE(first, second);
    for (const std::string& made : {first, second}) {
        EXPECT_EQ(made.substr(0, prefix.size()), prefix);
        EXPECT_EQ(made.size(), prefix.size() + 6) << made;
        struct stat st;
        ASSERT_EQ(lstat(made.c_str(), &st), 0) << made;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << made;
        // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits,
        // so the mode must be exactly 0700.
        EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
    }

    // A missing parent folder makes the call fail, and the output path must then keep its earlier
    // value.
    std::string none = "untouched";
    EXPECT_FALSE(make_private_directory(dir + "missing/run.", &none, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(none, "untouched");
}

// The leftover file goes with the directory; anything else keeps it there.
TEST_F(Directories, ARemovedPrivateDirectoryTakesItsLeftoverAlong) {
    // Three cases: nothing inside, only the leftover, and the leftover beside another file.
    std::string empty, left, more;
    int error = 0;
    ASSERT_TRUE(make_private_directory(dir + "a.", &empty, &error));
    ASSERT_TRUE(make_private_directory(dir + "b.", &left, &error));
    ASSERT_TRUE(make_private_directory(dir + "c.", &more, &error));
    // write takes a name relative to dir, so the leading dir is cut from the full path.
    write(left.substr(dir.size()) + "/leftover", "x");
    write(more.substr(dir.size()) + "/leftover", "x");
    write(more.substr(dir.size()) + "/other", "x");

    // With no leftover the unlink fails, and the directory must still go.
    remove_private_directory(empty, "leftover");
    remove_private_directory(left, "leftover");
    remove_private_directory(more, "leftover");
    EXPECT_FALSE(exists(empty));
    EXPECT_FALSE(exists(left));
    // The leftover is removed even where the other file makes rmdir fail.
    EXPECT_FALSE(exists(more + "/leftover"));
    EXPECT_TRUE(exists(more + "/other"));
}

} // namespace
