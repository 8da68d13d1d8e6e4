// The lines of the results dialog, computed from the changes file without a
// window: one line per entry, in the file's order.
#pragma once

#include "compare/changes_file.h"

#include <string>
#include <string_view>
#include <vector>

struct ResultsLine {
    std::string text; // as the list shows it
    std::string path; // the entry's real path, for acting on the file
};

struct ResultsList {
    std::vector<ResultsLine> lines;
    bool incomplete = false; // the file ended inside an entry: what follows is lost
    std::string error;       // the file could not be read; there are no lines
};

// "New: " or "Deleted: " and the path for the key letters n and u, else the
// change prefix (CRC/, Date/, Time/, Size/ in this order as the letters
// c, d, t, s are present, the last slash made a colon), a blank and the path.
// The path is shown by display_path, so that a line is always one line.
std::string format_list_line(std::string_view path, std::string_view keys);
// The line of a file that was removed from the list.
std::string removed_list_line(std::string_view path);

ResultsList results_list_from(const ChangesFileContents& contents);
// Reads the changes file through fd (see create_changes_file).
ResultsList load_results_list(int fd);
