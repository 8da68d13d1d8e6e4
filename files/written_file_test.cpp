#include "files/written_file.h"
#include "tests/drive_harness.h"
#include "tests/scratch.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class WrittenPlaceTest : public drive::ScratchTest {
  protected:
    // A link at name in dir to to, owned by owner (when it is not this user).
    std::string link(const std::string& name, const std::string& to, uid_t owner) const {
        const std::string path = dir + name;
        symlink(to.c_str(), path.c_str());
        if (owner != geteuid())
            lchown(path.c_str(), owner, owner);
        return path;
    }
};

// Whether the place's folder is the folder at path.
bool is_folder(const WrittenPlace& place, const std::string& path) {
    struct stat held, named;
    return place.folder >= 0 && fstat(place.folder, &held) == 0 &&
           stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// The user's own links are followed, relative and absolute, at the file and
// on the way to it; what is missing at the end is the file to make.
TEST_F(WrittenPlaceTest, TheUsersOwnLinksAreFollowed) {
    mkdir((dir + "folder").c_str(), 0700);
    write("folder/report.txt", "old");
    link("to-folder", "folder", geteuid());
    link("to-report", "folder/report.txt", geteuid());
    link("to-absolute", dir + "to-report", geteuid());
    link("dangling", "folder/new.txt", geteuid());
    link("folder/up", "..", geteuid());
    const struct {
        std::string chosen;
        std::string path;
        std::string folder;
    } cases[] = {
        {dir + "folder/report.txt", dir + "folder/report.txt", dir + "folder"},
        {dir + "to-report", dir + "folder/report.txt", dir + "folder"},
        {dir + "to-absolute", dir + "folder/report.txt", dir + "folder"},
        {dir + "to-folder/report.txt", dir + "folder/report.txt", dir + "folder"},
        {dir + "to-folder//report.txt", dir + "folder/report.txt", dir + "folder"},
        {dir + "to-folder/./report.txt", dir + "folder/report.txt", dir + "folder"},
        {dir + "dangling", dir + "folder/new.txt", dir + "folder"},
        {dir + "folder/up/x.txt", dir + "folder/../x.txt", dir},
    };
    for (const auto& c : cases) {
        const WrittenPlace place = reach_written_file(c.chosen, LinkRule::owned);
        EXPECT_EQ(place.path, c.path) << c.chosen;
        EXPECT_EQ(place.refused_link, "") << c.chosen;
        EXPECT_EQ(place.error, 0) << c.chosen;
        EXPECT_TRUE(is_folder(place, c.folder)) << c.chosen;
    }
    link("loop", "loop", geteuid());
    EXPECT_EQ(reach_written_file(dir + "loop", LinkRule::owned).error, ELOOP);
}

// A missing folder is an error, or is made when asked (the settings file's
// folder); a file in the way of a folder is no folder.
TEST_F(WrittenPlaceTest, MissingFoldersAreMadeOnlyWhenAsked) {
    const std::string chosen = dir + "not/yet/quillent.ini";
    const WrittenPlace missing = reach_written_file(chosen, LinkRule::any);
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_EQ(missing.folder, -1);
    EXPECT_NE(access((dir + "not").c_str(), F_OK), 0);

    const WrittenPlace made = reach_written_file(chosen, LinkRule::any, true);
    EXPECT_EQ(made.error, 0);
    EXPECT_EQ(made.path, chosen);
    EXPECT_TRUE(is_folder(made, dir + "not/yet"));
    struct stat st;
    ASSERT_EQ(stat((dir + "not/yet").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);

    write("plain", "x");
    EXPECT_EQ(reach_written_file(dir + "plain/config/quillent.ini", LinkRule::any, true).error,
              ENOTDIR);
}

// Another user's link is refused wherever it stands: at the file, on the way
// to it, or further along a chain of the user's own; the settings file's
// rule follows it.
TEST_F(WrittenPlaceTest, AnotherUsersLinkIsRefusedWhereverItStands) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a link to another user";
    constexpr uid_t OTHER = 65534;
    mkdir((dir + "rootonly").c_str(), 0700);
    const std::string file = link("their-file", dir + "rootonly/owned", OTHER);
    const std::string folder = link("their-folder", dir + "rootonly", OTHER);
    link("mine", "their-file", geteuid());
    const struct {
        std::string chosen;
        std::string refused;
    } cases[] = {
        {file, file},
        {folder + "/report.txt", folder},
        {dir + "mine", file},
    };
    for (const auto& c : cases) {
        const WrittenPlace place = reach_written_file(c.chosen, LinkRule::owned);
        EXPECT_EQ(place.refused_link, c.refused) << c.chosen;
        EXPECT_EQ(place.folder, -1) << c.chosen;
        const WrittenPlace any = reach_written_file(c.chosen, LinkRule::any);
        EXPECT_EQ(any.refused_link, "") << c.chosen;
        EXPECT_TRUE(is_folder(any, dir + "rootonly")) << c.chosen;
    }
    EXPECT_EQ(reach_written_file(dir + "rootonly/owned", LinkRule::owned).refused_link, "");
}

// For a user other than root, a link of root's on the way to a folder is the
// system's and is followed; at the file itself it is refused.
TEST_F(WrittenPlaceTest, RootsLinkToAFolderIsFollowedForAnotherUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make a link of root's and run as another user";
    chmod(dir.c_str(), 0755);
    mkdir((dir + "shared").c_str(), 0777);
    link("system-folder", dir + "shared", 0);
    link("system-file", dir + "shared/report.txt", 0);
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        const WrittenPlace through =
            reach_written_file(dir + "system-folder/report.txt", LinkRule::owned);
        const WrittenPlace at = reach_written_file(dir + "system-file", LinkRule::owned);
        _exit(through.path == dir + "shared/report.txt" && through.refused_link.empty() &&
                      at.refused_link == dir + "system-file"
                  ? 0
                  : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// What a killed write left at the temporary file's name is taken away only
// when it is the user's own regular file or link (the link itself, not what
// it leads to); anything else there refuses the write, and stays.
TEST_F(WrittenPlaceTest, OnlyTheUsersOwnLeftoverIsRemoved) {
    const std::string file = dir + "settings.ini";
    const std::string left = dir + ".settings.ini.saving";
    const std::string precious = dir + "precious";
    const bool root = drive::running_as_root();
    const struct {
        const char* what;
        void (*make)(const std::string& left, const std::string& precious);
        bool removed;
        bool needs_root; // only root can give it to another user
    } cases[] = {
        {"the user's regular file",
         [](const std::string& l, const std::string&) { drive::write_file(l, "half"); }, true,
         false},
        {"the user's link to a file",
         [](const std::string& l, const std::string& p) { symlink(p.c_str(), l.c_str()); }, true,
         false},
        {"the user's dangling link",
         [](const std::string& l, const std::string&) { symlink("/nowhere", l.c_str()); }, true,
         false},
        {"another user's regular file",
         [](const std::string& l, const std::string&) {
             drive::write_file(l, "theirs");
             lchown(l.c_str(), 65534, 65534);
         },
         false, true},
        {"another user's link",
         [](const std::string& l, const std::string& p) {
             symlink(p.c_str(), l.c_str());
             lchown(l.c_str(), 65534, 65534);
         },
         false, true},
        {"a folder", [](const std::string& l, const std::string&) { mkdir(l.c_str(), 0700); },
         false, false},
        {"a FIFO", [](const std::string& l, const std::string&) { mkfifo(l.c_str(), 0600); }, false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && !root)
            continue;
        drive::write_file(file, "old");
        drive::write_file(precious, "precious");
        c.make(left, precious);
        struct stat before;
        ASSERT_EQ(lstat(left.c_str(), &before), 0);
        const WrittenPlace place = reach_written_file(file, LinkRule::owned);
        Replacement replacement;
        const bool begun = begin_replacement(place, ".saving", false, &replacement);
        ASSERT_EQ(begun, c.removed);
        if (begun) {
            ASSERT_TRUE(write_all(replacement.fd, "new"));
            ASSERT_TRUE(finish_replacement(place, &replacement));
            EXPECT_EQ(drive::read_file(file), "new");
            EXPECT_NE(access(left.c_str(), F_OK), 0);
        } else {
            EXPECT_EQ(errno, EEXIST);
            EXPECT_EQ(drive::read_file(file), "old");
            struct stat after;
            ASSERT_EQ(lstat(left.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            drive::remove_tree(left);
        }
        EXPECT_EQ(drive::read_file(precious), "precious");
    }
}

// A write that takes no byte ends the write with its own reason, where a
// loop that waits for the bytes to go would wait for ever.
TEST_F(WrittenPlaceTest, AWriteThatTakesNothingFails) {
    static int calls;
    static std::string taken;
    const struct {
        const char* what;
        ssize_t (*write_some)(int, const void*, size_t);
        bool written;
        int error;
    } cases[] = {
        {"a write that takes nothing",
         [](int, const void*, size_t) -> ssize_t { return ++calls > 100 ? -1 : 0; }, false, 0},
        {"a write that fails",
         [](int, const void*, size_t) -> ssize_t {
             ++calls;
             errno = ENOSPC;
             return -1;
         },
         false, ENOSPC},
        {"a byte at a time, once interrupted",
         [](int, const void* bytes, size_t) -> ssize_t {
             if (++calls == 2) {
                 errno = EINTR;
                 return -1;
             }
             taken += *static_cast<const char*>(bytes);
             return 1;
         },
         true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        calls = 0;
        taken.clear();
        errno = 0;
        EXPECT_EQ(write_all(-1, "abc", c.write_some), c.written);
        if (!c.written) {
            EXPECT_EQ(calls, 1);
            EXPECT_EQ(errno, c.error);
        } else {
            EXPECT_EQ(taken, "abc");
        }
    }
    EXPECT_EQ(write_failure_text(0), "the file took no more bytes.");
    EXPECT_EQ(write_failure_text(ENOSPC), "No space left on device");
}

} // namespace
