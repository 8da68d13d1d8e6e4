// The results report: the lines of the results list, every changes-file entry
// in detail, a closing block that tells what was compared with what, and a
// banner. Lines end with CR LF; the last line has none. The banner's shading
// characters are single bytes of code page 437.
#pragma once

#include "compare/changes_file.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

// Everything the report is made of; it needs no window. The list's lines and
// the changes file's entries are taken one at a time, so that the report of
// a long list is never held whole.
struct ReportInputs {
    // The results list as it stands now: line i into *line, false past the last.
    std::function<bool(size_t i, std::string* line)> list_line;
    ChangesFileReader* changes = nullptr; // the changes file, from its beginning
    bool changes_incomplete = false;      // the comparison could not write all it found
    std::string data_file;                // the data file's path (Settings.storage)
    bool checks[CHECK_COUNT] = {};        // the comparison's checks (CheckFlags)
    bool recursion = false;               // the data file's recursion flag
    std::tm now{};                        // local time of the "To File" press
};

// Takes the report's text, piece by piece in order; false stops the report.
using ReportSink = std::function<bool(std::string_view piece)>;

// Gives the report to sink in pieces of about 64 KiB. false as soon as sink
// refuses a piece; a changes file that cannot be read further ends the
// report's details there, which its reader's error() tells.
bool render_results_report(const ReportInputs& inputs, const ReportSink& sink);

// "dd/mm/yy": day, month and the year's last two digits of a DOS date.
std::string format_dos_date(uint16_t date);
// "hh:mm'ss\"" of a DOS time; the seconds field counts in twos.
std::string format_dos_time(uint16_t time);
