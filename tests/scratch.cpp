#include "tests/scratch.h"

#include "tests/drive_harness.h"

#include <cstdlib>
#include <ctime>
#include <linux/magic.h>
#include <sys/vfs.h>

namespace drive {

void ScratchTest::SetUp() {
    const char* tz = getenv("TZ");
    saved_tz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    zone("UTC0");
    char pattern[] = "/tmp/kv-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = std::string(pattern) + "/";
}

void ScratchTest::TearDown() {
    // Empty when mkdtemp failed in SetUp: gtest still runs TearDown then.
    if (!dir.empty())
        remove_tree(dir);
    if (saved_tz_)
        setenv("TZ", saved_tz_->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

void ScratchTest::zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
}

std::string ScratchTest::write(const std::string& name, const std::string& bytes) const {
    const std::string path = dir + name;
    write_file(path, bytes);
    return path;
}

TmpfsDirectory::TmpfsDirectory() {
    struct statfs fs;
    char pattern[] = "/dev/shm/kv-XXXXXX";
    if (statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC && mkdtemp(pattern))
        path = std::string(pattern) + "/";
}

TmpfsDirectory::~TmpfsDirectory() {
    if (!path.empty())
        remove_tree(path);
}

} // namespace drive
