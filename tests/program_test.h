// A fixture for tests that run the whole program in-process on the scripted
// backend: a temporary folder with its own settings directory, a fixed time
// zone, and run(script), which gives back the transcript.
#pragma once

#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <vector>

class ProgramTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the settings file: a [korvalin] section holding lines.
    void settings(const std::string& lines);
    std::string settings_file() const { return root_ + "/config/quillent.ini"; }
    // Runs the program entry on the script. A script error fails the test.
    std::vector<std::string> run(const std::string& script);

    std::string root_; // the test's own folder, removed afterwards
    std::string tree_; // root_ + "/tree/", an empty folder for the test's tree
};

std::string read_file(const std::string& path);
// Writes data to path; with mtime, sets the file's modification time.
void write_file(const std::string& path, const std::string& data, time_t mtime = 0);
bool contains(const std::vector<std::string>& lines, const std::string& line);
// Where line stands in lines, or lines.size().
size_t index_of(const std::vector<std::string>& lines, const std::string& line);
