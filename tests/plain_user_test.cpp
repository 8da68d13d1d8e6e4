// The permission cases run as a user whom permissions refuse, also when the
// tests run as root: the body's failures must reach the test.
#include "tests/drive_harness.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(PlainUser, BodyRunsAsAUserOtherThanRoot) {
    drive::run_as_plain_user({}, [] {
        EXPECT_NE(geteuid(), 0u);
        EXPECT_NE(getegid(), 0u);
        EXPECT_NE(access("/root", W_OK), 0);
    });
}

TEST(PlainUser, FailuresOfTheBodyFailTheTestWithTheirText) {
    EXPECT_NONFATAL_FAILURE(drive::run_as_plain_user({}, [] { ADD_FAILURE() << "first"; }),
                            "first");
    EXPECT_NONFATAL_FAILURE(drive::run_as_plain_user({}, [] { FAIL() << "fatal one"; }),
                            "fatal one");
}

} // namespace
