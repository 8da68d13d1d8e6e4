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

} // namespace drive
