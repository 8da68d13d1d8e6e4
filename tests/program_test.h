// The fixture of the tests that run the whole program in-process: the
// harness's private environment, an empty folder for the test's tree, and
// run(script), which fails the test on a script error.
#pragma once

#include "tests/drive_harness.h"

#include <ctime>
#include <string>
#include <vector>

class ProgramTest : public drive::DriveTest {
  protected:
    void SetUp() override;

    // Writes the settings file: a [korvalin] section with the tree as the
    // start directory and lines.
    void settings(const std::string& lines);
    std::vector<std::string> run(const std::string& script);

    std::string tree_; // root + "/tree/", an empty folder for the test's tree
};

using drive::read_file;
// Writes data to path; with mtime, sets the file's modification time.
void make_file(const std::string& path, const std::string& data, time_t mtime = 0);
// Names of a directory in the order a search lists them, "." and ".." left out.
std::vector<std::string> listing_order(const std::string& dir);
// The lines of a text whose lines end with CR LF; the last line need not.
std::vector<std::string> crlf_lines(const std::string& text);
bool contains(const std::vector<std::string>& lines, const std::string& line);
// Where line stands in lines, or lines.size().
size_t index_of(const std::vector<std::string>& lines, const std::string& line);
