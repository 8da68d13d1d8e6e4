// What a walk could not read. The walks count it as they go and the run tells
// it once at its end, so that nothing unread passes for recorded, unchanged or
// deleted.
#pragma once

#include "platform/platform.h"

#include <string>
#include <string_view>
#include <vector>

// How many of the paths a message names; the rest are counted.
constexpr size_t WALK_GAPS_NAMED = 5;

struct WalkGap {
    std::string path;
    int error = 0;     // why
    bool file = false; // a file not read for the CRC, else a directory not listed in full
};

struct WalkGaps {
    std::string start;          // the start directory, when it could not be listed
    int start_error = 0;        // and why
    long directories = 0;       // subdirectories not entered, or listed only in part
    long files = 0;             // files whose contents could not be read for the CRC
    std::vector<WalkGap> named; // the first few
};

// The current run's gaps, cleared when a run starts, noted as the walk meets them.
const WalkGaps& current_walk_gaps();
void clear_walk_gaps();
void note_unlisted_start(const std::string& start, int error);
void note_unlisted_directory(const std::string& path, int error);
void note_unread_file(const std::string& path, int error);
// The text that tells the gaps, or "" when there are none.
std::string format_walk_gaps(const WalkGaps& gaps);
// The gaps as a terminal tells them: one message a line, each "PATH: reason",
// those not named counted under start, the tree's start directory. None when
// there are none.
std::vector<std::string> walk_gap_messages(const WalkGaps& gaps, std::string_view start);
// Tells the current run's gaps in one message box, if there are any.
void report_walk_gaps(HWND owner);
