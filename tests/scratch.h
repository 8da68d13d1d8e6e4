// The fixture of the unit tests that touch files or times: each test gets a
// fresh directory of its own and TZ=UTC0, and at its end the directory goes
// with all it holds (whatever its permissions) and TZ is put back as it was.
#pragma once

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace drive {

class ScratchTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Sets TZ for the rest of the test.
    static void zone(const char* tz);
    // Writes bytes to the file name in dir; returns its path.
    std::string write(const std::string& name, const std::string& bytes) const;

    // The test's directory, ending in "/"; short, so that a socket's path in it
    // fits its address.
    std::string dir;

  private:
    std::optional<std::string> saved_tz_;
};

// A directory of its own on a tmpfs, where a sparse file of any size costs
// nothing (ext4 takes at most 16 TiB), removed with the object. path is
// empty where no tmpfs is writable: the test then skips, saying so.
class TmpfsDirectory {
  public:
    TmpfsDirectory();
    ~TmpfsDirectory();
    TmpfsDirectory(const TmpfsDirectory&) = delete;
    TmpfsDirectory& operator=(const TmpfsDirectory&) = delete;

    std::string path; // ends in "/"
};
// Skips the test where dir is empty.
#define SKIP_WITHOUT_TMPFS(dir)                                                                    \
    do {                                                                                           \
        if ((dir).path.empty())                                                                    \
            GTEST_SKIP() << "no writable tmpfs at /dev/shm for a huge sparse file";                \
    } while (0)

} // namespace drive
