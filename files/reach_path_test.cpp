/*
 * Builds real directories, links and files in a scratch directory, changes them, and checks what
 * recorded_file_present and remove_reached_file answer. The fixture gives a test tree_ as the
 * start directory and outside_ beside it, whose file f may be reached by its own path from "/" but
 * not through a link. Passes that share a ReachedDirectory are compared with fresh reaches, and
 * costs are read as differences of the global counters reach_opens and reach_steps. Cases that
 * expect outside_ + "f" to be reached need the scratch directory on the file system of "/".
 */
#include "files/reach_path.h"
#include "tests/drive_harness.h"
#include "tests/scratch.h"

#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A tree and a folder beside it that the tree must never lead to.
class Reach : public drive::ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        dir_ = dir.substr(0, dir.size() - 1);
        tree_ = dir + "tree/";
        outside_ = dir + "outside/";
        ASSERT_EQ(mkdir(tree_.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(outside_.c_str(), 0755), 0);
        make(outside_ + "f");
    }

    static void make(const std::string& path) { drive::write_file(path, "data"); }
    // lstat gives a link's own identity, not its target's. EXPECT is used because gtest's ASSERT
    // macros need a function that returns void.
    static FileIdentity identity_of(const std::string& path) {
        struct stat st;
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
        return {st.st_dev, st.st_ino};
    }
    // A dangling link counts as existing, since lstat does not follow it.
    static bool exists(const std::string& path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }

    std::string dir_;     // dir without its final "/"
    std::string tree_;    // dir_/tree/, the start directory
    std::string outside_; // dir_/outside/, with a file f
};

TEST_F(Reach, ARecordedFileIsThereOnlyAsARegularFileReachedWithoutLinks) {
    struct Case {
        const char* what;
        std::string path;                             // the recorded path
        std::function<bool(const std::string&)> make; // puts something there; false: cannot
        Presence expected;
    };
    const std::string a = tree_ + "a";
    const Case cases[] = {
        {"a regular file", a, [](const std::string& p) { return make(p), true; },
         Presence::present},
        {"nothing", a, [](const std::string&) { return true; }, Presence::gone},
        {"a dangling link", a,
         [](const std::string& p) { return symlink("nowhere", p.c_str()) == 0; }, Presence::gone},
        {"a link to a file", a,
         [this](const std::string& p) { return symlink((outside_ + "f").c_str(), p.c_str()) == 0; },
         Presence::gone},
        {"a FIFO", a, [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; },
         Presence::gone},
        {"a socket", a, drive::make_socket, Presence::gone},
        {"a device", a,
         [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0; },
         Presence::gone},
        {"a directory", a, [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; },
         Presence::gone},
        {"a link as a directory of its path", tree_ + "d/f",
         [this](const std::string&) {
             // The file f does exist behind this link. The answer is gone because descend opens
             // the link itself (O_PATH with O_NOFOLLOW) and stops there with ReachFailure::link.
             return symlink(outside_.c_str(), (tree_ + "d").c_str()) == 0;
         },
         Presence::gone},
        {"a file as a directory of its path", tree_ + "d/f",
         [this](const std::string&) { return make(tree_ + "d"), true; }, Presence::gone},
        {"a file behind steps of . and //", tree_ + ".//./a",
         [this](const std::string&) { return make(tree_ + "a"), true; }, Presence::present},
        {"a file outside the tree, reached from /", outside_ + "f",
         [](const std::string&) { return true; }, Presence::present},
        {"a file outside the tree through a link", dir_ + "/via/f",
         [this](const std::string&) {
             return symlink(outside_.c_str(), (dir_ + "/via").c_str()) == 0;
         },
         Presence::gone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Most cases use the same path, so what the case before left must go first. The link "via"
        // stands beside the tree and needs its own unlink, which may fail when there is none.
        drive::remove_tree(tree_);
        unlink((dir_ + "/via").c_str());
        ASSERT_EQ(mkdir(tree_.c_str(), 0755), 0);
        if (!c.make(c.path)) {
            // Only the device case may fail to set itself up; a failure in another case ends the
            // test.
            ASSERT_EQ(std::string(c.what), "a device") << strerror(errno);
            continue; // no right to make a device node here
        }
        EXPECT_EQ(recorded_file_present(c.path, tree_.c_str()), c.expected);
    }
}

TEST_F(Reach, AKeptDirectoryAnswersAsAFreshReachAndIsReplacedWhenThePathLeavesIt) {
    ASSERT_EQ(mkdir((tree_ + "d").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tree_ + "e").c_str(), 0755), 0);
    make(tree_ + "d/x");
    make(tree_ + "e/z");
    ASSERT_EQ(symlink((outside_ + "f").c_str(), (tree_ + "d/link").c_str()), 0);
    // The order drives kept through its states: d is opened once for three paths, e replaces it,
    // and d comes back. outside_ + "f" then replaces the anchor by "/" as well, so the last path
    // opens the start directory and e again.
    const std::string paths[] = {tree_ + "d/x", tree_ + "d/y",  tree_ + "d/link", tree_ + "e/z",
                                 tree_ + "d/x", outside_ + "f", tree_ + "e/z"};
    ReachedDirectory kept;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(recorded_file_present(path, tree_.c_str(), nullptr, &kept),
                  recorded_file_present(path, tree_.c_str()));
        // Holds for d/y too: the file is missing, but its directory was reached and stays kept.
        EXPECT_GE(kept.fd, 0);
    }
    // Kept names have no leading "/" but a final one: a start directory /s/tree/ would give
    // "s/tree/e/".
    EXPECT_EQ(kept.names, (tree_ + "e/").substr(1));
    forget_directory(&kept);
    EXPECT_EQ(kept.fd, -1);
}

// A pass over the files of removed directories, of a directory swapped for a
// link or a file, and of their neighbours: each answer is a fresh reach's, and
// the pass opens each failing directory once, not once a path.
TEST_F(Reach, AKeptFailureAnswersThePathsBelowItWithoutOpeningThemAgain) {
    // "gonelike" begins with the name of the missing "gone". The kept failure ends in "gone/", so
    // it must not answer for "gonelike/".
    for (const char* d : {"d", "d/e", "gonelike", "present"})
        ASSERT_EQ(mkdir((tree_ + d).c_str(), 0755), 0);
    make(tree_ + "d/e/x");
    make(tree_ + "gonelike/x");
    make(tree_ + "present/x");
    make(tree_ + "file");
    ASSERT_EQ(symlink(outside_.c_str(), (tree_ + "link").c_str()), 0);
    const int per_directory = 100;
    std::vector<std::string> paths;
    // Opens expected: 1 for the anchor, then 1, 0, 2, 0, 1, 1, 1, 2, 1, 1 for these directories,
    // 11 in all. The second "gone/" costs one again because the failure of "file/" has replaced
    // it. The outside file adds "/" and each directory down to it.
    for (const char* d : {"gone/", "gone/a/b/", "d/gone/", "d/gone/c/", "link/", "file/",
                          "gonelike/", "d/e/", "gone/", "present/"})
        for (int i = 0; i < per_directory; ++i) {
            std::string path = tree_ + d;
            if (i == 0)
                path += 'x';
            else
                path.append(1, 'f').append(std::to_string(i));
            paths.push_back(path);
        }
    paths.push_back(outside_ + "f");
    ReachedDirectory kept;
    const uint64_t before = reach_opens;
    std::vector<Presence> answers;
    for (const std::string& path : paths)
        answers.push_back(recorded_file_present(path, tree_.c_str(), nullptr, &kept));
    // Taken before the fresh reaches below, which raise the same counter.
    const uint64_t opens = reach_opens - before;
    forget_directory(&kept);
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(answers[i], recorded_file_present(paths[i], tree_.c_str())) << paths[i];
    EXPECT_EQ(answers[0], Presence::gone);
    // Index 700 is the first path of the eighth directory in the list, so a change to that list
    // moves it.
    EXPECT_EQ(answers[7 * per_directory], Presence::present); // d/e/x
    // The anchor and the path down to each of the ten directories and the
    // outside file, once each.
    EXPECT_LE(opens, 40u);

    // Out of the walk's order, alternating between two removed directories,
    // each path costs the one open that fails, the start directory staying open.
    const uint64_t alternating = reach_opens;
    // kept holds only the latest failure, so each path here overwrites the one the path after next
    // could have used. That makes 100 failing opens, and one for the start directory that
    // forget_directory closed.
    for (int i = 0; i < per_directory; ++i) {
        const std::string path = tree_ + (i % 2 ? "gone/" : "other/") + "f";
        EXPECT_EQ(recorded_file_present(path, tree_.c_str(), nullptr, &kept), Presence::gone);
    }
    forget_directory(&kept);
    EXPECT_LE(reach_opens - alternating, static_cast<uint64_t>(per_directory) + 1);
}

TEST_F(Reach, APathIntoAnotherFileSystemIsGone) {
    struct stat root;
    struct stat proc;
    ASSERT_EQ(stat("/", &root), 0);
    if (stat("/proc/version", &proc) != 0 || proc.st_dev == root.st_dev)
        GTEST_SKIP() << "no /proc of its own";
    // With "/" as the start the path lies inside it, with tree_ it does not; both looks begin at
    // "/" and stop at /proc, whose device differs.
    EXPECT_EQ(recorded_file_present("/proc/version", "/"), Presence::gone);
    EXPECT_EQ(recorded_file_present("/proc/version", tree_.c_str()), Presence::gone);
}

// As an unprivileged user, where a closed directory stops the look.
TEST_F(Reach, AFileBehindAClosedDirectoryCountsAsPresent) {
    ASSERT_EQ(mkdir((tree_ + "closed").c_str(), 0755), 0);
    make(tree_ + "closed/inside");
    // O_PATH can still open the closed directory itself. Looking up "inside" in it then fails with
    // EACCES, which is_absent does not list, so the file counts as present.
    ASSERT_EQ(chmod((tree_ + "closed").c_str(), 0), 0);
    const long user = drive::as_plain_user(dir_);
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first: after setuid the process no longer has the right to change it.
        if (user >= 0 &&
            (setgid(static_cast<gid_t>(user)) != 0 || setuid(static_cast<uid_t>(user)) != 0))
            _exit(2);
        const Presence closed = recorded_file_present(tree_ + "closed/inside", tree_.c_str());
        const Presence missing = recorded_file_present(tree_ + "missing", tree_.c_str());
        // The child reports by exit code, 2 for a failed change of user and 1 for a wrong answer;
        // _exit keeps it from running the parent's exit handlers.
        _exit(closed == Presence::present && missing == Presence::gone ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Without permissions on the directory, an unprivileged user could not delete the file in it.
    chmod((tree_ + "closed").c_str(), 0755);
}

TEST_F(Reach, ARemovalTakesOnlyTheFileTheSearchSaw) {
    struct Case {
        const char* what;
        std::string path;
        std::function<void()> change; // between the search and the removal
        ReachFailure expected;
        std::string kept; // a file that must still be there afterwards
    };
    const std::string f = tree_ + "d/f";
    const Case cases[] = {
        {"nothing changed", f, [] {}, ReachFailure::none, ""},
        // Each made beside it and renamed over it, so that it cannot get the
        // inode number the removed file leaves free.
        {"another file in its place", f,
         [f] { make(f + ".new"), rename((f + ".new").c_str(), f.c_str()); },
         ReachFailure::not_that_file, f},
        {"a link in its place", f,
         [this, f] {
             symlink((outside_ + "f").c_str(), (f + ".new").c_str());
             rename((f + ".new").c_str(), f.c_str());
         },
         ReachFailure::not_that_file, outside_ + "f"},
        {"its directory swapped for a link", f,
         [this] {
             // The path now leads through the link to outside_ + "f". The descent must stop at the
             // link, before any identity is compared.
             rename((tree_ + "d").c_str(), (dir_ + "/moved").c_str());
             symlink(outside_.c_str(), (tree_ + "d").c_str());
         },
         ReachFailure::link, outside_ + "f"},
        {"its directory swapped for a file", f,
         [this] { rename((tree_ + "d").c_str(), (dir_ + "/moved").c_str()), make(tree_ + "d"); },
         ReachFailure::not_directory, tree_ + "d"},
        {"its directory gone", f, [this] { drive::remove_tree(tree_ + "d"); }, ReachFailure::system,
         ""},
        {"a file outside the tree, reached from /", outside_ + "f", [] {}, ReachFailure::none, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drive::remove_tree(tree_);
        drive::remove_tree(dir_ + "/moved");
        // Made anew each round, since the case of the outside file removes it.
        make(outside_ + "f");
        ASSERT_EQ(mkdir(tree_.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((tree_ + "d").c_str(), 0755), 0);
        make(f);
        // Taken before the change, as a search would have recorded it.
        const FileIdentity seen = identity_of(c.path);
        c.change();
        int error = -1;
        EXPECT_EQ(remove_reached_file(c.path, tree_.c_str(), seen, &error), c.expected);
        if (c.expected == ReachFailure::system) {
            EXPECT_EQ(error, ENOENT);
        }
        if (c.expected == ReachFailure::none) {
            EXPECT_FALSE(exists(c.path));
        }
        if (!c.kept.empty()) {
            EXPECT_TRUE(exists(c.kept));
        }
    }
}

TEST_F(Reach, APathWithANulByteIsNeverReached) {
    // Its name cut at the NUL names another file: the one the search saw.
    const std::string f = tree_ + "f";
    make(f);
    int error = 0;
    // The identity is the right one for f, so only the refusal of the NUL protects the file.
    // place_path gives EINVAL before a directory is opened.
    EXPECT_EQ(
        remove_reached_file(f + std::string(1, '\0') + "x", tree_.c_str(), identity_of(f), &error),
        ReachFailure::system);
    EXPECT_EQ(error, EINVAL);
    EXPECT_TRUE(exists(f));
}

// The work of reaching a path grows with its length, never with its square:
// a crafted path of many "/." or "/x/.." steps costs a few steps per byte,
// however long it is, and asks keep_going along the way.
TEST_F(Reach, TheCostOfAPathIsLinearInItsLengthAndItAsksToGoOnAlongTheWay) {
    make(tree_ + "a");
    // keep_going is a plain function pointer, so its lambda cannot capture; a static can be used
    // without that.
    static int asked;
    for (const std::string step : {"/.", "/x/.."}) {
        for (const size_t count : {size_t{1} << 16, size_t{1} << 20}) {
            std::string path = tree_;
            path.pop_back();
            for (size_t i = 0; i < count; ++i)
                path += step;
            path += "/a";
            SCOPED_TRACE(step + " x " + std::to_string(count));
            asked = 0;
            const uint64_t before = reach_steps;
            EXPECT_EQ(recorded_file_present(path, tree_.c_str(),
                                            [] {
                                                ++asked;
                                                return true;
                                            }),
                      Presence::present);
            // "/." costs 2 steps for 2 bytes. "/x/.." costs 2 for "x", 3 for ".." and 2 for
            // dropping "/x": 7 steps for 5 bytes, or 1.4 a byte.
            const double per_byte = static_cast<double>(reach_steps - before) / path.size();
            EXPECT_LE(per_byte, 2.0);
            // Steps asks about once per 64 * 1024 steps, and a byte costs about one step or more,
            // so one call per 128 * 1024 bytes leaves room.
            EXPECT_GE(asked, static_cast<int>(path.size() / (128 * 1024)));
        }
    }
    std::string long_path = tree_;
    for (int i = 0; i < 1 << 20; ++i)
        long_path += "./";
    long_path += "a";
    // The path has over 2 * 2^20 bytes, so the first question comes while names_of still reads it,
    // and the answer false ends the look before anything is opened.
    EXPECT_EQ(recorded_file_present(long_path, tree_.c_str(), [] { return false; }),
              Presence::cancelled);
}

} // namespace
