/*
 * Checks the two path steps on literal paths in small local buffers, including inputs that must
 * stay unchanged and a buffer filled to its last byte.
 */
#include "dialogs/directory_path.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(DirectoryPath, ParentIsCutAfterTheSlashBeforeTheLastName) {
    const struct {
        const char* path;
        const char* parent;
    } cases[] = {{"/a/b/", "/a/"}, {"/a/", "/"},     {"/", "/"},
                 {"a/b/", "a/"},   {"rel/", "rel/"}, {"/a b/]c/", "/a b/"}};
    for (const auto& c : cases) {
        char path[16];
        strcpy(path, c.path);
        go_to_parent(path);
        EXPECT_STREQ(path, c.parent) << c.path;
    }
}

TEST(DirectoryPath, SubdirectoryIsAppendedOnlyWhenItFits) {
    char path[8] = "/a/";
    EXPECT_TRUE(go_to_subdirectory(path, sizeof path, "bcd")); // "/a/bcd/" and its NUL
    EXPECT_STREQ(path, "/a/bcd/");
    char full[8] = "/a/";
    // 3 + 4 characters, a slash and a NUL need 9 bytes, one more than the buffer has.
    EXPECT_FALSE(go_to_subdirectory(full, sizeof full, "bcde"));
    EXPECT_STREQ(full, "/a/");
}

} // namespace
