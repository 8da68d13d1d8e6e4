/*
 * Gives a test its own files and time zone within the shared process; SetUp saves TZ before zone
 * overwrites it, so that TearDown can put it back.
 */
#include "tests/scratch.h"

#include "tests/drive_harness.h"

#include <cstdlib>
#include <ctime>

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

} // namespace drive
