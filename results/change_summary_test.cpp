// The table of --summary: changes counted by folder.
#include "results/change_summary.h"

#include <gtest/gtest.h>

namespace {

ComparedChange added(std::string_view path, int64_t size) {
    return {ChangesKind::NEW, path, 0, {}, {size}};
}
ComparedChange deleted(std::string_view path, int64_t size) {
    return {ChangesKind::DELETED, path, 0, {size}, {}};
}
ComparedChange changed(std::string_view path, int64_t before, int64_t after) {
    return {ChangesKind::CHANGED, path, check_bit(CHECK_SIZE), {before}, {after}};
}

// Depth 0 stays at the start directory, and depth 5 stops after "/usr/a/b/" because no slash
// follows, so a file's name never becomes a folder.
TEST(ChangeSummary, FilesCountUnderTheFolderAtTheDepthOrTheirOwnWhenHigher) {
    const struct {
        int depth;
        const char* path;
        const char* folder;
    } cases[] = {
        {2, "/usr/share/doc/hello/copyright", "/usr/share/doc/"},
        {2, "/usr/share/doc/x", "/usr/share/doc/"},
        {2, "/usr/share/x", "/usr/share/"},
        {2, "/usr/x", "/usr/"},
        {0, "/usr/share/doc/x", "/usr/"},
        {1, "/usr/share/doc/x", "/usr/share/"},
        {5, "/usr/a/b/x", "/usr/a/b/"},
        // Outside the start directory: grouped from the root.
        {1, "/etc/x/y", "/etc/"},
    };
    for (const auto& c : cases) {
        const ChangeSummary summary("/usr/", c.depth);
        EXPECT_EQ(summary.folder_of(c.path), c.folder) << c.depth << " " << c.path;
    }
}

// /t/a/ collects 100 + 40 + 5 + 3 = 148 bytes, growth and shrinkage both adding. /t/ and /t/b/ tie
// at one change and stand by name, and the change from 1 to 1 counts though it adds no bytes. The
// line break in the last path is in the file's name, so it does not reach the folder column.
TEST(ChangeSummary, CountsAndBytesByKind) {
    ChangeSummary summary("/t/", 1);
    summary.add(added("/t/a/new", 100));
    summary.add(deleted("/t/a/gone", 40));
    summary.add(changed("/t/a/longer", 10, 15));
    summary.add(changed("/t/a/shorter", 15, 12));
    summary.add(changed("/t/b/c/d/deep", 1, 1));
    summary.add(added("/t/top\nline", 7));
    EXPECT_EQ(summary.table(), "     new  deleted  changed          bytes  folder\n"
                               "       1        1        2            148  /t/a/\n"
                               "       1        0        0              7  /t/\n"
                               "       0        0        1              0  /t/b/\n"
                               "       2        1        3            155  total, 3 folders\n");
}

TEST(ChangeSummary, TheTopTwentyByTotalTiesByNameThenTheTotalOfAll) {
    ChangeSummary summary("/t/", 1);
    std::vector<std::string> paths;
    // Folder f00 has 1 change, f01 2, ... f24 25; g and h tie with f24.
    for (int folder = 0; folder < 25; ++folder)
        for (int file = 0; file <= folder; ++file)
            paths.push_back("/t/f" + std::string(folder < 10 ? "0" : "") + std::to_string(folder) +
                            "/" + std::to_string(file));
    // h goes in before g, so that finding g first in the table shows order by name, not by
    // arrival.
    for (int file = 0; file < 25; ++file) {
        paths.push_back("/t/h/" + std::to_string(file));
        paths.push_back("/t/g/" + std::to_string(file));
    }
    for (const std::string& path : paths)
        summary.add(added(path, 1));
    const std::string table = summary.table();
    // Each line's name stands after the four numbers' columns.
    std::vector<std::string> folders;
    // A name starts after 8 + 1 + 8 + 1 + 8 + 1 + 14 + 2 = 43 characters. The table ends with a
    // line break, so the step past the last one makes at equal to the size and ends the loop.
    for (size_t at = table.find('\n') + 1; at < table.size(); at = table.find('\n', at) + 1)
        folders.push_back(table.substr(at + 43, table.find('\n', at) - at - 43));
    // Twenty folders and the total: f24, g and h, then f23 down to f07.
    ASSERT_EQ(folders.size(), 21u) << table;
    EXPECT_EQ(folders[0], "/t/f24/");
    EXPECT_EQ(folders[1], "/t/g/");
    EXPECT_EQ(folders[2], "/t/h/");
    EXPECT_EQ(folders[3], "/t/f23/");
    EXPECT_EQ(folders[19], "/t/f07/");
    EXPECT_EQ(folders[20], "total, 27 folders");
    // There are 325 files in the f folders and 50 in g and h; at one byte each, 375 stands in both
    // the first and the bytes column.
    const std::string total = std::to_string(paths.size());
    EXPECT_TRUE(table.ends_with(std::string(8 - total.size(), ' ') + total + "        0        0 " +
                                std::string(14 - total.size(), ' ') + total +
                                "  total, 27 folders\n"))
        << table;
}

} // namespace
