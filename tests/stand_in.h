// A stand-in for a program the program starts (the report's viewer): a shell
// script that records what it was given, so a test can see it.
#pragma once

#include <string>

// Writes an executable script at path. When run, it writes each of its
// arguments followed by a NUL, then where its standard input and standard
// output lead, one line each, into the file $RECORD; the file appears whole,
// once the script is done.
void install_stand_in(const std::string& path);
// For one test: a folder root/bin for stand-ins that is the whole of PATH, and
// $RECORD naming root/record.
class StandInFolder {
  public:
    explicit StandInFolder(const std::string& root);
    ~StandInFolder(); // PATH as it was, RECORD unset
    StandInFolder(const StandInFolder&) = delete;
    StandInFolder& operator=(const StandInFolder&) = delete;

    const std::string bin;
    const std::string record;

  private:
    std::string saved_path_;
};

// The file's contents once it exists; a note saying so when it does not
// appear within a few seconds.
std::string await_file(const std::string& path);
