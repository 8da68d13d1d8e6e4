#include "platform/platform.h"
#include "tests/drive_harness.h"
#include "tests/scratch.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using drive::utc;

namespace fs = std::filesystem;

class DirectorySearch : public drive::ScratchTest {
  protected:
    void TearDown() override {
        findroot(nullptr);
        ScratchTest::TearDown();
    }
    std::string file(const std::string& name, const std::string& bytes = "") {
        const std::string path = dir + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Name to block of every entry a search of dir yields.
    std::map<std::string, ffblk> list(int attrib, const std::string& where = "") {
        std::map<std::string, ffblk> found;
        ffblk block;
        const std::string pattern = (where.empty() ? dir : where) + "*.*";
        for (int r = findfirst(pattern.c_str(), &block, attrib); r == 0; r = findnext(&block)) {
            EXPECT_EQ(found.count(block.ff_name), 0u) << block.ff_name;
            found[block.ff_name] = block;
        }
        EXPECT_EQ(block.ff_search, nullptr); // the search closed itself at its end
        return found;
    }
};

std::vector<std::string> names(const std::map<std::string, ffblk>& found) {
    std::vector<std::string> out;
    for (const auto& [name, block] : found) {
        out.push_back(name);
    }
    return out;
}

TEST_F(DirectorySearch, YieldsRegularFilesAndDirectoriesOnly) {
    file("file");
    fs::create_directory(dir + "sub");
    ASSERT_EQ(symlink((dir + "file").c_str(), (dir + "link-to-file").c_str()), 0);
    ASSERT_EQ(symlink((dir + "sub").c_str(), (dir + "link-to-dir").c_str()), 0);
    ASSERT_EQ(symlink((dir + "nowhere").c_str(), (dir + "dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((dir + "fifo").c_str(), 0600), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string sock_path = dir + "socket";
    ASSERT_LT(sock_path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, sock_path.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A device node only where this process may make one.
    mknod((dir + "device").c_str(), S_IFCHR | 0600, makedev(1, 3));
    file(".hidden");
    fs::create_directory(dir + ".dotdir");

    // Dot names are ordinary names; only "." and ".." are passed over.
    EXPECT_EQ(names(list(0x17)), (std::vector<std::string>{".dotdir", ".hidden", "file", "sub"}));
    EXPECT_EQ(names(list(0x07)), (std::vector<std::string>{".hidden", "file"}));
    close(sock);
}

TEST_F(DirectorySearch, AttributesSizeAndTime) {
    file("writable", "12345");
    file("readonly");
    fs::create_directory(dir + "sub");
    fs::create_directory(dir + "readonly-dir");
    ASSERT_EQ(chmod((dir + "readonly").c_str(), 0444), 0);
    ASSERT_EQ(chmod((dir + "readonly-dir").c_str(), 0555), 0);
    // Sparse: a size beyond 32 bits without the disk space.
    const std::string big = file("big");
    ASSERT_EQ(truncate(big.c_str(), 5000000000), 0);
    const timespec times[2] = {{utc(1994, 12, 5, 9, 6, 9), 0}, {utc(1994, 12, 5, 9, 6, 9), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir + "writable").c_str(), times, 0), 0);

    const auto found = list(0x17);
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(found.at("writable").ff_attrib, 0);
    EXPECT_EQ(found.at("readonly").ff_attrib, FA_RDONLY);
    EXPECT_EQ(found.at("sub").ff_attrib, FA_DIREC);
    EXPECT_EQ(found.at("readonly-dir").ff_attrib, FA_DIREC | FA_RDONLY);
    EXPECT_EQ(found.at("writable").ff_fsize, 5);
    EXPECT_EQ(found.at("big").ff_fsize, 5000000000);
    EXPECT_EQ(found.at("writable").ff_fdate, 7557);
    EXPECT_EQ(found.at("writable").ff_ftime, 18628); // 09:06:09, the odd second dropped
}

TEST_F(DirectorySearch, EndsAndCloses) {
    ffblk block;
    EXPECT_EQ(findfirst((dir + "*.*").c_str(), &block, 0x17), -1); // empty
    EXPECT_EQ(findnext(&block), -1);
    findclose(&block);
    EXPECT_EQ(findfirst((dir + "missing/*.*").c_str(), &block, 0x17), -1);
    file("a");
    file("b");
    EXPECT_EQ(findfirst(dir.c_str(), &block, 0x17), -1); // no wildcard
    ASSERT_EQ(findfirst((dir + "*.*").c_str(), &block, 0x17), 0);
    findclose(&block); // left before its end
    findclose(&block);
    EXPECT_EQ(findnext(&block), -1);
}

TEST_F(DirectorySearch, LongestName) {
    const std::string name(255, 'n');
    file(name);
    const auto found = list(0x17);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.begin()->first, name);
}

TEST_F(DirectorySearch, StaysOnTheRootsFileSystem) {
    struct stat root;
    struct stat proc;
    if (stat("/", &root) != 0 || stat("/proc", &proc) != 0 || root.st_dev == proc.st_dev) {
        GTEST_SKIP() << "needs /proc mounted on its own file system";
    }
    EXPECT_EQ(list(0x17, "/").count("proc"), 1u);
    findroot("/");
    const auto found = list(0x17, "/");
    EXPECT_EQ(found.count("proc"), 0u);
    for (const auto& [name, block] : found) {
        struct stat st;
        ASSERT_EQ(lstat(("/" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_dev, root.st_dev) << name;
    }
    ffblk block;
    EXPECT_EQ(findfirst("/proc/*.*", &block, 0x17), -1);
    findroot(dir.c_str());
    EXPECT_EQ(findfirst("/proc/*.*", &block, 0x17), -1);
    findroot(nullptr);
    EXPECT_EQ(list(0x17, "/").count("proc"), 1u);
}

TEST_F(DirectorySearch, FileExists) {
    const std::string path = file("here");
    ASSERT_EQ(symlink((dir + "nowhere").c_str(), (dir + "dangling").c_str()), 0);
    EXPECT_TRUE(file_exists(path.c_str()));
    EXPECT_TRUE(file_exists((dir + "dangling").c_str()));
    EXPECT_TRUE(file_exists(dir.c_str()));
    EXPECT_FALSE(file_exists((dir + "missing").c_str()));
    EXPECT_FALSE(file_exists((path + "/below-a-file").c_str()));
}

TEST_F(DirectorySearch, FileExistsBeyondPathMax) {
    // 30 levels of 200-byte names, made level by level.
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    std::string deep = dir;
    for (int level = 0; level < 30; ++level) {
        const std::string name = std::to_string(level) + std::string(200, 'n');
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
        const int below = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = below;
        deep += name + "/";
    }
    close(openat(fd, "here", O_WRONLY | O_CREAT, 0644));
    ASSERT_EQ(symlinkat("nowhere", fd, "dangling"), 0);
    close(fd);
    ASSERT_GT(deep.size(), static_cast<size_t>(PATH_MAX));
    EXPECT_TRUE(file_exists((deep + "here").c_str()));
    EXPECT_TRUE(file_exists((deep + "dangling").c_str()));
    EXPECT_FALSE(file_exists((deep + "missing").c_str()));
    EXPECT_FALSE(file_exists((deep + "here/below-a-file").c_str()));
    EXPECT_FALSE(file_exists((deep + "missing/" + std::string(4000, 'm') + "/x").c_str()));
}

TEST_F(DirectorySearch, FileBehindAClosedDirectoryIsNotCountedAsGone) {
    drive::run_as_plain_user({dir}, [&] {
        fs::create_directory(dir + "closed");
        const std::string path = file("closed/inside");
        ASSERT_EQ(chmod((dir + "closed").c_str(), 0), 0);
        EXPECT_TRUE(file_exists(path.c_str()));
    });
}

// A walk as the program makes one: each subdirectory entered from its parent's
// search. yielded runs for each entry between the listing and what is done with
// it, where a test may change the tree.
struct Walked {
    std::vector<std::string> files;
    std::vector<std::pair<std::string, int>> gaps; // directory, errno
    size_t most_open = 0;                          // descriptors open at once, at most
};

size_t open_descriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

void walk_listing(const std::string& path, ffblk& block, Walked* out,
                  const std::function<void(const std::string&)>& yielded) {
    do {
        const std::string name = block.ff_name;
        yielded(path + name);
        out->most_open = std::max(out->most_open, open_descriptors());
        if (block.ff_attrib & FA_DIREC) {
            ffblk below;
            if (findfirstat(&block, block.ff_name, &below, 0x17) == 0)
                walk_listing(path + name + "/", below, out, yielded);
            else if (below.ff_error)
                out->gaps.emplace_back(path + name + "/", below.ff_error);
        } else {
            out->files.push_back(path + name);
        }
    } while (findnext(&block) == 0);
    if (block.ff_error)
        out->gaps.emplace_back(path, block.ff_error);
}

Walked walk(
    const std::string& top,
    const std::function<void(const std::string&)>& yielded = [](const std::string&) {}) {
    Walked out;
    findroot(top.c_str());
    ffblk block;
    if (findfirst((top + "*.*").c_str(), &block, 0x17) == 0)
        walk_listing(top, block, &out, yielded);
    return out;
}

// Lowers the open-file limit so that a walk may hold only room descriptors
// for its searches, for the life of the object.
class FewDescriptors {
  public:
    explicit FewDescriptors(long room) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        // 32 are kept free for what else runs during a walk; only descriptors
        // below the limit take places of the walk's.
        std::vector<long> open_now;
        DIR* fds = opendir("/proc/self/fd");
        while (const dirent* e = readdir(fds))
            if (e->d_name[0] != '.' && std::atol(e->d_name) != dirfd(fds))
                open_now.push_back(std::atol(e->d_name));
        closedir(fds);
        rlimit lower = saved_;
        lower.rlim_cur = static_cast<rlim_t>(32 + room);
        while (static_cast<long>(lower.rlim_cur) -
                   std::count_if(open_now.begin(), open_now.end(),
                                 [&](long fd) { return fd < static_cast<long>(lower.rlim_cur); }) <
               32 + room)
            ++lower.rlim_cur;
        setrlimit(RLIMIT_NOFILE, &lower);
    }
    ~FewDescriptors() { setrlimit(RLIMIT_NOFILE, &saved_); }

  private:
    rlimit saved_;
};

// A chain of depth directories "d" below top; at the levels listed in
// with_files, files a0..a4 and z0..z4 beside "d" (made before and after it, so
// that some come after it in any listing order). The bottom holds "bottom".
void make_chain(const std::string& top, int depth, const std::vector<int>& with_files) {
    std::string level = top;
    for (int i = 0; i <= depth; ++i) {
        if (std::find(with_files.begin(), with_files.end(), i) != with_files.end())
            for (int n = 0; n < 5; ++n)
                std::ofstream(level + "a" + std::to_string(n)) << i;
        if (i == depth) {
            std::ofstream(level + "bottom") << "x";
            break;
        }
        fs::create_directory(level + "d");
        if (std::find(with_files.begin(), with_files.end(), i) != with_files.end())
            for (int n = 0; n < 5; ++n)
                std::ofstream(level + "z" + std::to_string(n)) << i;
        level += "d/";
    }
}

// Whether the directory lists some entry after name.
bool listed_after(const std::string& dir, const std::string& name) {
    bool seen = false;
    bool after = false;
    for (const auto& e : fs::directory_iterator(dir)) {
        after = after || seen;
        seen = seen || e.path().filename() == name;
    }
    return after;
}

TEST_F(DirectorySearch, SubdirectoryIsEnteredOnlyAsTheDirectoryItIs) {
    struct Case {
        const char* name;
        std::function<void()> swap; // done after the listing yielded sub
        std::vector<std::string> files;
    } cases[] = {
        {"left alone", [] {}, {dir + "tree/sub/own"}},
        {"a link to a directory outside",
         [&] {
             fs::rename(dir + "tree/sub", dir + "away");
             fs::create_directory_symlink(dir + "secret", dir + "tree/sub");
         },
         {}},
        {"a file",
         [&] {
             fs::remove_all(dir + "tree/sub");
             fs::rename(dir + "secret/hidden", dir + "tree/sub");
         },
         {}},
        {"nothing", [&] { fs::rename(dir + "tree/sub", dir + "away"); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* made : {"tree", "secret", "away"})
            fs::remove_all(dir + made);
        fs::create_directories(dir + "tree/sub");
        file("tree/sub/own");
        fs::create_directories(dir + "secret");
        file("secret/hidden");
        const Walked got = walk(dir + "tree/", [&](const std::string& path) {
            if (path == dir + "tree/sub")
                c.swap();
        });
        EXPECT_EQ(got.files, c.files);
        EXPECT_TRUE(got.gaps.empty());
    }
}

TEST_F(DirectorySearch, DeepWalkBelowTheOpenFileLimitIsWalkedWholeInOrder) {
    const int depth = 40;
    std::vector<int> every_level;
    for (int i = 0; i <= depth; ++i)
        every_level.push_back(i);
    make_chain(dir, depth, every_level);
    const Walked free = walk(dir);
    ASSERT_EQ(free.files.size(), static_cast<size_t>(10 * depth + 5 + 1));
    for (const long room : {2L, 3L, 7L}) {
        SCOPED_TRACE(room);
        const size_t before = open_descriptors();
        Walked got;
        {
            FewDescriptors few(room);
            got = walk(dir);
        }
        EXPECT_EQ(got.files, free.files);
        EXPECT_TRUE(got.gaps.empty());
        // The searches' descriptors and the one that counts them.
        EXPECT_LE(got.most_open, before + static_cast<size_t>(room) + 1);
        EXPECT_EQ(open_descriptors(), before);
    }
}

TEST_F(DirectorySearch, DirectoryTakenAgainMustBeTheOneListed) {
    // A chain of 12 levels walked with room for 3 descriptors: level 1 gives
    // its descriptor up while the walk is below it, and takes one again when
    // the walk comes back to it, with entries left to list. Meanwhile the tree
    // is changed under it.
    const int depth = 12;
    const std::string level1 = dir + "tree/d/";
    std::string bottom = level1;
    for (int i = 1; i < depth; ++i)
        bottom += "d/";
    bottom += "bottom";
    auto away = [&] { fs::rename(dir + "tree/d", dir + "away"); };
    auto link_in_place = [&] { fs::create_directory_symlink(dir + "secret", dir + "tree/d"); };
    auto below_out = [&] { fs::rename(dir + "tree/d/d", dir + "below"); };
    struct Case {
        const char* name;
        std::function<void()> change; // while the walk is at the bottom
        std::vector<std::pair<std::string, int>> gaps;
    } cases[] = {
        // The walk goes on in level 1 wherever it now is, as with a descriptor
        // held all along.
        {"level 1 moved, a link in its place",
         [&] {
             away();
             link_in_place();
         },
         {}},
        // Level 1 is looked for by its name, and what stands there is refused.
        {"level 1 moved, a link in its place, the levels below moved out",
         [&] {
             below_out();
             away();
             link_in_place();
         },
         // What the system says of a link opened as a directory without following it.
         {{level1, ENOTDIR}}},
        {"level 1 moved, another directory in its place, the levels below moved out",
         [&] {
             below_out();
             away();
             fs::rename(dir + "secret", dir + "tree/d");
         },
         {{level1, ENOENT}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* made : {"tree", "secret", "away", "below"})
            fs::remove_all(dir + made);
        fs::create_directory(dir + "tree");
        make_chain(dir + "tree/", depth, {1});
        // Level 1 must have entries left to list when the walk comes back to it.
        for (int n = 0; !listed_after(level1, "d"); ++n)
            file("tree/d/m" + std::to_string(n));
        size_t level1_files = 0;
        for (const auto& e : fs::directory_iterator(level1))
            level1_files += e.is_regular_file();
        fs::create_directories(dir + "secret");
        for (int n = 0; n < 5; ++n)
            file("secret/secret" + std::to_string(n));

        Walked got;
        {
            FewDescriptors few(3);
            got = walk(dir + "tree/", [&](const std::string& path) {
                if (path == bottom)
                    c.change();
            });
        }
        EXPECT_EQ(got.gaps, c.gaps);
        ASSERT_TRUE(std::find(got.files.begin(), got.files.end(), bottom) != got.files.end());
        size_t in_level1 = 0;
        for (const std::string& path : got.files) {
            EXPECT_EQ(path.find("secret"), std::string::npos) << path;
            in_level1 +=
                path.rfind(level1, 0) == 0 && path.find('/', level1.size()) == std::string::npos;
        }
        if (c.gaps.empty())
            EXPECT_EQ(in_level1, level1_files);
        else
            EXPECT_LT(in_level1, level1_files);
    }
}

} // namespace
