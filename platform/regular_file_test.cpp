#include "platform/regular_file.h"
#include "tests/scratch.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class ChosenPathTest : public drive::ScratchTest {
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

// The user's own links are followed, relative and absolute, at the file and
// on the way to it; what is missing at the end is the file to make.
TEST_F(ChosenPathTest, TheUsersOwnLinksAreFollowed) {
    mkdir((dir + "folder").c_str(), 0700);
    write("folder/report.txt", "old");
    link("to-folder", "folder", geteuid());
    link("to-report", "folder/report.txt", geteuid());
    link("to-absolute", dir + "to-report", geteuid());
    link("dangling", "folder/new.txt", geteuid());
    const struct {
        std::string chosen;
        std::string target;
    } cases[] = {
        {dir + "folder/report.txt", dir + "folder/report.txt"},
        {dir + "to-report", dir + "folder/report.txt"},
        {dir + "to-absolute", dir + "folder/report.txt"},
        {dir + "to-folder/report.txt", dir + "folder/report.txt"},
        {dir + "to-folder//report.txt", dir + "folder/report.txt"},
        {dir + "dangling", dir + "folder/new.txt"},
        {dir + "to-folder/missing/new.txt", dir + "folder/missing/new.txt"},
    };
    for (const auto& c : cases) {
        const ChosenPath chosen = resolve_chosen_path(c.chosen);
        EXPECT_EQ(chosen.target, c.target) << c.chosen;
        EXPECT_EQ(chosen.refused_link, "") << c.chosen;
        EXPECT_EQ(chosen.error, 0) << c.chosen;
    }
    link("loop", "loop", geteuid());
    EXPECT_EQ(resolve_chosen_path(dir + "loop").error, ELOOP);
}

// Another user's link is refused wherever it stands: at the file, on the way
// to it, or further along a chain of the user's own.
TEST_F(ChosenPathTest, AnotherUsersLinkIsRefusedWhereverItStands) {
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
        const ChosenPath chosen = resolve_chosen_path(c.chosen);
        EXPECT_EQ(chosen.refused_link, c.refused) << c.chosen;
    }
    EXPECT_EQ(resolve_chosen_path(dir + "rootonly/owned").refused_link, "");
}

// For a user other than root, a link of root's on the way to a folder is the
// system's and is followed; at the file itself it is refused.
TEST_F(ChosenPathTest, RootsLinkToAFolderIsFollowedForAnotherUser) {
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
        const ChosenPath through = resolve_chosen_path(dir + "system-folder/report.txt");
        const ChosenPath at = resolve_chosen_path(dir + "system-file");
        _exit(through.target == dir + "shared/report.txt" && through.refused_link.empty() &&
                      at.refused_link == dir + "system-file"
                  ? 0
                  : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
