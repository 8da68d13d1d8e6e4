// The results report: the lines of the results list, every changes-file entry
// in detail, a closing block that tells what was compared with what, and a
// banner. Lines end with CR LF; the last line has none. The banner's shading
// characters are single bytes of code page 437.
#pragma once

#include "compare/changes_file.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// Everything the report is made of; it needs no window.
struct ReportInputs {
    std::vector<std::string> list_lines; // the results list as it stands now
    ChangesFileContents changes;         // the changes file, as read
    std::string data_file;               // the data file's path (Settings.storage)
    bool checks[CHECK_COUNT] = {};       // the comparison's checks (CheckFlags)
    bool recursion = false;              // the data file's recursion flag
    std::tm now{};                       // local time of the "To File" press
};

std::string render_results_report(const ReportInputs& inputs);

// "dd/mm/yy": day, month and the year's last two digits of a DOS date.
std::string format_dos_date(uint16_t date);
// "hh:mm'ss\"" of a DOS time; the seconds field counts in twos.
std::string format_dos_time(uint16_t time);
