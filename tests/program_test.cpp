/*
 * Prepares a tree directory and a settings file that names it as the start directory, then runs
 * scripts on them and hands back the transcript. SetUp must come first, as settings builds on its
 * paths; the free functions make files and search or split text.
 */
#include "tests/program_test.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

void ProgramTest::SetUp() {
    DriveTest::SetUp();
    tree_ = root + "/tree/";
    mkdir(tree_.c_str(), 0755);
}

void ProgramTest::settings(const std::string& lines) {
    // Replaces the whole file, so earlier settings do not carry over.
    drive::write_file(settings_file(), "[korvalin]\nstartdir=" + tree_ + "\n" + lines);
}

std::vector<std::string> ProgramTest::run(const std::string& script) {
    const drive::Transcript t = run_program(script);
    EXPECT_EQ(t.error, "") << drive::joined(t.lines);
    return t.lines;
}

void make_file(const std::string& path, const std::string& data, time_t mtime) {
    drive::write_file(path, data);
    // Zero leaves the time of writing in place.
    if (mtime) {
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
}

std::vector<std::string> listing_order(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    closedir(d);
    return names;
}

std::vector<std::string> crlf_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // A lone newline does not split. Text ending in a break gives a final empty entry: "a\r\n"
    // becomes "a" and "".
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

size_t index_of(const std::vector<std::string>& lines, const std::string& line) {
    // Gives lines.size() when the line is absent, so check it before indexing.
    return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}
